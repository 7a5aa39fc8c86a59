// Scope guards of omu::sync::RWLock: construction takes the lock in the
// guard's mode (throwing omu::InvalidResultException when the wait fails),
// destruction leaves it and never throws.
#pragma once

#include "omu/sync/rwlock.h"

namespace omu {
namespace sync {

class SharedLockGuard {
 public:
  explicit SharedLockGuard(RWLock& lock);
  explicit SharedLockGuard(RWLock* lock) : SharedLockGuard(*lock) {}
  ~SharedLockGuard() { lock_->Unlock(); }
  SharedLockGuard(const SharedLockGuard&) = delete;
  SharedLockGuard& operator=(const SharedLockGuard&) = delete;

 private:
  RWLock* const lock_;
};

class ExclusiveLockGuard {
 public:
  explicit ExclusiveLockGuard(RWLock& lock);
  explicit ExclusiveLockGuard(RWLock* lock) : ExclusiveLockGuard(*lock) {}
  ~ExclusiveLockGuard() { lock_->Unlock(); }
  ExclusiveLockGuard(const ExclusiveLockGuard&) = delete;
  ExclusiveLockGuard& operator=(const ExclusiveLockGuard&) = delete;

 private:
  RWLock* const lock_;
};

namespace detail {

// Throws the lock-wait failure (omu::InvalidResultException with source
// "lock_traits", line 58) when result is not 0.
void CheckLockResult(result_t result);

}  // namespace detail
}  // namespace sync
}  // namespace omu
