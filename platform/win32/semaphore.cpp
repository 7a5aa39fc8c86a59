#include "win32/semaphore.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "handle_object.h"
#include "named_object_check.h"
#include "timed_wait.h"

namespace zulplatform {
namespace {

class Semaphore final : public HandleObject {
 public:
  Semaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}

  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitWithTimeout(cv_, lock, milliseconds, [this] { return count_ > 0; })) {
      return WAIT_TIMEOUT;
    }
    --count_;
    return WAIT_OBJECT_0;
  }

  bool Release(LONG n, LONG* previous) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (n > maximum_ - count_) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return false;
    }
    if (previous) *previous = count_;
    count_ += n;
    if (n == 1) {
      cv_.notify_one();
    } else {
      cv_.notify_all();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  LONG count_;
  const LONG maximum_;
};

}  // namespace
}  // namespace zulplatform

using zulplatform::Semaphore;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount,
                        LPCWSTR name) {
  if (!zulplatform::RequireUnnamed(name)) return nullptr;
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* semaphore = new (std::nothrow) Semaphore(initialCount, maximumCount);
  if (!semaphore) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return semaphore->ToHandle();
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
  auto* semaphore = zulplatform::HandleAs<Semaphore>(handle);
  if (!semaphore) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return semaphore->Release(releaseCount, previousCount) ? TRUE : FALSE;
}
