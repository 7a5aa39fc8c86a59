// PoolLock: the owner's lock of a thread cache, a critical section, and its
// scope guard. The pools' lists, parked workers and stopping flag are guarded
// by it; it is held for a few list operations only and never while user code
// runs. (Spinning before blocking was measured and lost: with as many workers
// and producers as cores, spinners take the CPU the holder needs.)
#pragma once

#include "omu/sync/critical_section_guard.h"

namespace omu {
namespace threadpool {

class PoolLock {
 public:
  void Enter() { m_lock.Enter(); }
  void Leave() { m_lock.Leave(); }

 private:
  sync::CriticalSection m_lock;
};

class PoolLockGuard {
 public:
  explicit PoolLockGuard(PoolLock& lock) : m_lock(lock) { m_lock.Enter(); }
  ~PoolLockGuard() { m_lock.Leave(); }
  PoolLockGuard(const PoolLockGuard&) = delete;
  PoolLockGuard& operator=(const PoolLockGuard&) = delete;

 private:
  PoolLock& m_lock;
};

}  // namespace threadpool
}  // namespace omu
