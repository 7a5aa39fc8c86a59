// SpinningGuard: enters a critical section like CriticalSectionGuard, but
// tries a short while before it blocks. The pools' locks are held for a few
// list operations only, and producers and workers meet on them all the time:
// sleeping in the kernel on every collision costs more than the wait.
#pragma once

#include "omu/sync/critical_section_guard.h"

namespace omu {
namespace threadpool {

class SpinningGuard {
 public:
  explicit SpinningGuard(sync::CriticalSection& lock) : m_lock(lock) {
    for (int i = 0; i < kTries; ++i) {
      if (m_lock.TryEnter()) return;
      __builtin_ia32_pause();
    }
    m_lock.Enter();
  }
  ~SpinningGuard() { m_lock.Leave(); }
  SpinningGuard(const SpinningGuard&) = delete;
  SpinningGuard& operator=(const SpinningGuard&) = delete;

 private:
  static constexpr int kTries = 64;
  sync::CriticalSection& m_lock;
};

}  // namespace threadpool
}  // namespace omu
