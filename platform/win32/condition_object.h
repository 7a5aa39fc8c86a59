// ConditionObject: the base of the handle kinds whose state sits under one mutex
// and whose waiters sleep on one condition variable (semaphores). A wait sleeps
// until the kind reports itself signalled or the time is up, then lets the kind
// take what it waited for under the same lock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "handle_object.h"
#include "timed_wait.h"

namespace zulplatform {

class ConditionObject : public HandleObject {
 public:
  DWORD Wait(DWORD milliseconds) final {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitWithTimeout(cv_, lock, milliseconds, [this] { return IsSignalled(); })) {
      return WAIT_TIMEOUT;
    }
    OnSignalled(lock);
    return WAIT_OBJECT_0;
  }

 protected:
  // Both run with mutex_ held; OnSignalled may drop and retake it through lock
  // but must hold it again when it returns.
  virtual bool IsSignalled() const = 0;
  virtual void OnSignalled(std::unique_lock<std::mutex>& lock) = 0;

  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace zulplatform
