/*
 * Creates a registry storage object and opens it on a path before handing it out as an IStorage.
 * The short overload passes view 0 to the full one, which points *out at the object only after
 * Open has succeeded.
 */
#include "omu/storage/registry/registry_storage_factory.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/storage/registry/registry_storage.h"

namespace services {

omu::result_t RegistryStorageFactory::CreateInstance(const char* path, omu::IStorage** out, bool create) {
  const omu::uint8 view = 0;
  return CreateInstance(path, &view, create, out);
}

omu::result_t RegistryStorageFactory::CreateInstance(const char* path, const omu::uint8* view, bool create,
                                                     omu::IStorage** out) {
  if (!out) return omu::errInvalidArgument;
  *out = nullptr;
  using Node = omu::Object<RegistryStorage, omu::LocatorObjectFactory>;
  Node* node = nullptr;
  omu::result_t result = Node::CreateInstance(GetServiceLocator(), &node);
  if (omu::Failed(result)) return result;
  result = node->Open(nullptr, path, view ? *view : 0, create);
  // The reference from CreateInstance is still held here; without the Release the unopened object
  // would leak.
  if (omu::Failed(result)) {
    node->Release();
    return result;
  }
  *out = node;
  return omu::sOk;
}

}  // namespace services
