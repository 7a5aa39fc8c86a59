// Waiting on a condition with Win32's millisecond timeouts (INFINITE: no limit),
// measured on the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "win32/types.h"

namespace zulplatform {

// Returns pred() after waiting until it holds or `milliseconds` have passed.
template <class Predicate>
bool WaitWithTimeout(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                     DWORD milliseconds, Predicate pred) {
  if (milliseconds == INFINITE) {
    cv.wait(lock, pred);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), pred);
}

}  // namespace zulplatform
