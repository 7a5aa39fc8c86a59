/*
 * Implements a lock on a named Win32 mutex, so threads in different processes can share it. Shared
 * locking is the same as exclusive locking, so readers shut each other out, and the try methods
 * are not implemented. OpenMutex must succeed before the lock is used.
 */
#include "omu/sync/named_rwlock.h"

#include "omu/result_codes.h"
#include "wait_result.h"
#include "win32/handle.h"
#include "win32/mutex.h"

namespace omu {
namespace services {

NamedRWLock::~NamedRWLock() {
  if (mutex_) CloseHandle(mutex_);
}

result_t NamedRWLock::OpenMutex(const char16_t* name) {
  mutex_ = CreateMutexW(nullptr, FALSE, name);
  return mutex_ ? sOk : sync::detail::LastErrorResult();
}

result_t NamedRWLock::TryLockShared() { return errNotImplemented; }

result_t NamedRWLock::LockShared() { return LockExclusive(); }

result_t NamedRWLock::TryLockExclusive() { return errNotImplemented; }

result_t NamedRWLock::LockExclusive() {
  return sync::detail::ResultFromWait(WaitForSingleObject(mutex_, INFINITE));
}

result_t NamedRWLock::Unlock() {
  return ReleaseMutex(mutex_) ? sOk : sync::detail::LastErrorResult();
}

}  // namespace services
}  // namespace omu
