// omu::detail::SpinLockGuard: the lock of one class-table entry.
//
// Acquiring exchanges 1 into the entry's own lock word; while the old value was 1
// it retries back to back up to 3,999 times, then sleeps 1 ms before each further
// try. Releasing exchanges 0 back. The guard holds the lock for its lifetime; the
// lock is not re-entrant. Meant for short sections (a first-use construction).
#pragma once

#include <atomic>

#include "omu/types.h"

namespace omu {
namespace detail {

using SpinLockWord = std::atomic<uint32>;

class SpinLockGuard {
 public:
  explicit SpinLockGuard(SpinLockWord& word);
  ~SpinLockGuard();

  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  SpinLockWord& m_word;
};

}  // namespace detail
}  // namespace omu
