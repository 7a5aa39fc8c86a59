#include "win32/event.h"

#include <atomic>
#include <climits>
#include <cstdint>

#include "futex.h"
#include "handle_object.h"
#include "named_object_check.h"
#include "timed_wait.h"

namespace zulplatform {
namespace {

// The signalled state is one word that waiters sleep on, so that setting the
// event takes no lock and wakes a sleeper with one system call (none when
// nobody sleeps), and a woken waiter has nothing to queue for.
class Event final : public HandleObject {
 public:
  Event(bool manualReset, bool signalled)
      : manual_reset_(manualReset), signalled_(signalled ? kOn : kOff) {}

  void Set() {
    if (signalled_.exchange(kOn) == kOn) return;
    // A waiter counts itself before it looks at the word, and this looks at
    // the count after changing the word: one of the two sees the other.
    if (waiters_.load() != 0) FutexWake(&signalled_, manual_reset_ ? INT_MAX : 1);
  }

  void Reset() { signalled_.store(kOff); }

  DWORD Wait(DWORD milliseconds) override {
    if (TryTake()) return WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    const bool limited = milliseconds != INFINITE;
    const timespec deadline = limited ? MonotonicDeadline(milliseconds) : timespec{};
    waiters_.fetch_add(1);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
      if (TryTake()) {
        result = WAIT_OBJECT_0;
        break;
      }
      if (!FutexWait(&signalled_, kOff, limited ? &deadline : nullptr)) {
        if (TryTake()) result = WAIT_OBJECT_0;
        break;
      }
    }
    waiters_.fetch_sub(1);
    return result;
  }

 private:
  static constexpr std::uint32_t kOff = 0;
  static constexpr std::uint32_t kOn = 1;

  // An auto-reset event turns off for the one waiter that takes it.
  bool TryTake() {
    if (manual_reset_) return signalled_.load() == kOn;
    std::uint32_t expected = kOn;
    return signalled_.compare_exchange_strong(expected, kOff);
  }

  const bool manual_reset_;
  std::atomic<std::uint32_t> signalled_;
  std::atomic<std::uint32_t> waiters_{0};
};

}  // namespace
}  // namespace zulplatform

using zulplatform::Event;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!zulplatform::RequireUnnamed(name)) return nullptr;
  auto* event = zulplatform::NewHandleObject<Event>(manualReset != FALSE, initialState != FALSE);
  return event ? event->ToHandle() : nullptr;
}

BOOL SetEvent(HANDLE handle) {
  auto* event = zulplatform::HandleAs<Event>(handle);
  if (!event) return FALSE;
  // The waiter this releases may close the handle at once; the call keeps the
  // event until it is done with it.
  event->AddRef();
  event->Set();
  event->Release();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto* event = zulplatform::HandleAs<Event>(handle);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}
