/*
 * Guards a scope with a word that is 0 when free and 1 when held, spinning first and then sleeping
 * between tries.
 */
#include "omu/module/spin_lock.h"

#include "win32/sleep.h"

namespace omu {
namespace detail {

namespace {
constexpr int kBusyRetries = 3999;
}

SpinLockGuard::SpinLockGuard(SpinLockWord& word) : m_word(word) {
  if (m_word.exchange(1, std::memory_order_acquire) == 0) return;
  // With the first try above, 4000 exchanges run before the thread first sleeps.
  for (int i = 0; i < kBusyRetries; ++i) {
    if (m_word.exchange(1, std::memory_order_acquire) == 0) return;
  }
  do {
    Sleep(1);
  } while (m_word.exchange(1, std::memory_order_acquire) != 0);
}

SpinLockGuard::~SpinLockGuard() { m_word.exchange(0, std::memory_order_release); }

}  // namespace detail
}  // namespace omu
