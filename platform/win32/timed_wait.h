// Waits with Win32's millisecond timeouts (INFINITE: no limit), measured on
// the monotonic clock: on a condition variable, or up to an absolute
// CLOCK_MONOTONIC deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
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

// The CLOCK_MONOTONIC time `milliseconds` from now.
inline timespec MonotonicDeadline(DWORD milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long nanos = now.tv_nsec + static_cast<long long>(milliseconds % 1000) * 1000000LL;
  timespec deadline{};
  deadline.tv_sec = now.tv_sec + milliseconds / 1000 + nanos / 1000000000LL;
  deadline.tv_nsec = static_cast<long>(nanos % 1000000000LL);
  return deadline;
}

}  // namespace zulplatform
