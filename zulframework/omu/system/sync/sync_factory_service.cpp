/*
 * Creates a named lock object and opens its mutex, handing the object out only when both steps
 * succeed; otherwise the output stays null.
 */
#include "omu/sync/sync_factory_service.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/sync/named_rwlock.h"

namespace omu {
namespace services {

result_t SyncFactory::CreateNamedRWLock(const char16_t* name, IRWLock** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  using Lock = Object<NamedRWLock, LocatorObjectFactory>;
  Lock* lock = nullptr;
  result_t result = Lock::CreateInstance(GetServiceLocator(), &lock);
  if (Failed(result)) return result;
  result = lock->OpenMutex(name);
  if (Failed(result)) {
    // The caller never gets this object, so its reference must be given back here.
    lock->Release();
    return result;
  }
  *out = lock;
  return sOk;
}

}  // namespace services
}  // namespace omu
