/*
 * A counting semaphore on top of ConditionObject: a wait is satisfied while the count is positive
 * and takes one from it, and Release adds to it and wakes waiters. The count stays between 0 and
 * the maximum, which creation checks and Release preserves.
 */
#include "win32/semaphore.h"

#include <mutex>

#include "condition_object.h"
#include "named_object_check.h"

namespace zulplatform {
namespace {

class Semaphore final : public ConditionObject {
 public:
  Semaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}

  bool Release(LONG n, LONG* previous) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Subtracting cannot overflow, whereas count_ + n could. With maximum 5 and count 3, releasing
    // 3 fails as 3 > 2, leaving count_ and *previous untouched.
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
  // Neither override locks mutex_, so both need it held by the caller.
  bool IsSignalled() const override { return count_ > 0; }
  void OnSignalled(std::unique_lock<std::mutex>&) override { --count_; }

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
  auto* semaphore = zulplatform::NewHandleObject<Semaphore>(initialCount, maximumCount);
  return semaphore ? semaphore->ToHandle() : nullptr;
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
  auto* semaphore = zulplatform::HandleAs<Semaphore>(handle);
  if (!semaphore) return FALSE;
  // A negative count would pass the limit test in Release and lower the count.
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return semaphore->Release(releaseCount, previousCount) ? TRUE : FALSE;
}
