#include "omu/rtl/object.h"
#include "omu/rtl/object_creator.h"
#include "zulframework/locator/root_service_locator.h"

namespace omu {
namespace {

using services::RootServiceLocator;

// Hands out the root's iid face and drops the creation reference. A root that
// does not answer iid is shut down first: its services hold references to it.
template <class Made>
result_t HandOut(Made* root, uint32 iid, void** out) {
  const result_t result = root->QueryInterface(iid, out);
  if (Failed(result)) root->Shutdown();
  root->Release();
  return result;
}

template <class Factory>
result_t Create(IServiceLocator* base, uint32 iid, void** out) {
  Object<RootServiceLocator, Factory>* root = nullptr;
  const result_t result = CreateObjectAndInit<RootServiceLocator, Factory>(
      base, &root, [base](RootServiceLocator& made) {
        made.SetBaseServiceLocator(base);
        return made.Init();
      });
  if (Failed(result)) return result;
  return HandOut(root, iid, out);
}

}  // namespace

result_t GenericObjectFactory<RootServiceLocator>::CreateInstance(IServiceLocator* base, uint32 iid,
                                                                 void** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  return base ? Create<LocatorObjectFactory>(base, iid, out) : Create<SimpleObjectFactory>(nullptr, iid, out);
}

}  // namespace omu
