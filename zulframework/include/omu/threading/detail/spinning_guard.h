// PoolLock and SpinningGuard: the owner's critical section, entered after a
// short spin. The pools' locks are held for a few list operations only, and
// producers and workers meet on them all the time: sleeping in the kernel on
// every collision costs more than the wait. Spinners watch a plain "held" hint
// and try the lock only when it looks free, so that they do not keep stealing
// the lock's cache line from its holder.
#pragma once

#include <atomic>

#include "omu/sync/critical_section_guard.h"

namespace omu {
namespace threadpool {

class PoolLock {
 public:
  void Enter() {
    for (int i = 0; i < kSpins; ++i) {
      if (!m_held.load(std::memory_order_relaxed) && m_lock.TryEnter()) {
        m_held.store(true, std::memory_order_relaxed);
        return;
      }
      __builtin_ia32_pause();
    }
    m_lock.Enter();
    m_held.store(true, std::memory_order_relaxed);
  }
  void Leave() {
    m_held.store(false, std::memory_order_relaxed);
    m_lock.Leave();
  }

 private:
  static constexpr int kSpins = 100;
  sync::CriticalSection m_lock;
  std::atomic<bool> m_held{false};
};

class SpinningGuard {
 public:
  explicit SpinningGuard(PoolLock& lock) : m_lock(lock) { m_lock.Enter(); }
  ~SpinningGuard() { m_lock.Leave(); }
  SpinningGuard(const SpinningGuard&) = delete;
  SpinningGuard& operator=(const SpinningGuard&) = delete;

 private:
  PoolLock& m_lock;
};

}  // namespace threadpool
}  // namespace omu
