/*
 * Implements manual-reset and auto-reset events on ConditionObject, whose Wait checks signalled_
 * and calls OnSignalled under the mutex that Set and Reset also take.
 */
#include "win32/event.h"

#include <mutex>

#include "condition_object.h"
#include "named_object_check.h"

namespace zulplatform {
namespace {

class Event final : public ConditionObject {
 public:
  Event(bool manualReset, bool signalled) : manual_reset_(manualReset), signalled_(signalled) {}

  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    // One auto-reset signal satisfies a single wait, so waking one thread is enough; a
    // manual-reset event stays signalled until Reset and can let all waiters through. Two Set
    // calls with no wait between them still release just one auto-reset waiter.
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
  bool IsSignalled() const override { return signalled_; }
  void OnSignalled(std::unique_lock<std::mutex>&) override {
    if (!manual_reset_) signalled_ = false;
  }

  const bool manual_reset_;
  bool signalled_;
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
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto* event = zulplatform::HandleAs<Event>(handle);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}
