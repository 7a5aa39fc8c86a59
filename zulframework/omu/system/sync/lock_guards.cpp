#include "omu/sync/lock_guards.h"

#include "omu/rtl/check.h"

namespace omu {
namespace sync {

namespace detail {

// Every lock-wait failure reads as the failed check of the lock traits' Lock call.
void CheckLockResult(result_t result) {
  if (result != sOk) omu::detail::ThrowNotOk(result, "sync.Lock()", "lock_traits", 58);
}

}  // namespace detail

SharedLockGuard::SharedLockGuard(RWLock& lock) : lock_(&lock) {
  detail::CheckLockResult(lock.LockShared());
}

ExclusiveLockGuard::ExclusiveLockGuard(RWLock& lock) : lock_(&lock) {
  detail::CheckLockResult(lock.LockExclusive());
}

}  // namespace sync
}  // namespace omu
