#include "win32/event.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "handle_object.h"
#include "named_object_check.h"
#include "timed_wait.h"

namespace zulplatform {
namespace {

class Event final : public HandleObject {
 public:
  Event(bool manualReset, bool signalled) : manual_reset_(manualReset), signalled_(signalled) {}

  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitWithTimeout(cv_, lock, milliseconds, [this] { return signalled_; })) {
      return WAIT_TIMEOUT;
    }
    if (!manual_reset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }

  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    if (manual_reset_) {
      cv_.notify_all();
    } else {
      cv_.notify_one();
    }
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  const bool manual_reset_;
  bool signalled_;
};

}  // namespace
}  // namespace zulplatform

using zulplatform::Event;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!zulplatform::RequireUnnamed(name)) return nullptr;
  auto* event = new (std::nothrow) Event(manualReset != FALSE, initialState != FALSE);
  if (!event) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return event->ToHandle();
}

BOOL SetEvent(HANDLE handle) {
  auto* event = zulplatform::HandleAs<Event>(handle);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto* event = zulplatform::HandleAs<Event>(handle);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}
