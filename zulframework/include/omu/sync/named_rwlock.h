// omu::services::NamedRWLock: the IRWLock over one Win32 mutex (named, so
// shared with every process that opens the same name, or unnamed), made by the
// sync-object factory as Object<NamedRWLock, LocatorObjectFactory>.
//
// Both acquire slots take the mutex exclusively and wait without limit; the try
// slots answer 0x80000043. A mutex abandoned by a dead owner gives 0x80010106
// (the caller then holds it and must still Unlock). The object owns the mutex
// handle and closes it on destruction.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/rwlock_interface.h"
#include "win32/types.h"

namespace omu {
namespace services {

class NamedRWLock : public IRWLock, public ObjectRootEx<DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IRWLock)

  explicit NamedRWLock(IServiceLocator* locator) : ObjectRootEx(locator) {}
  ~NamedRWLock() override;

  // Opens (or creates) the mutex; 0 or the mapped Win32 error.
  // REQUIRES: called once, before the lock is used.
  result_t OpenMutex(const char16_t* name);

  result_t TryLockShared() override;
  result_t LockShared() override;
  result_t TryLockExclusive() override;
  result_t LockExclusive() override;
  result_t Unlock() override;

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace services
}  // namespace omu
