/*
 * Suspends the calling thread, yielding for 0 and never returning for INFINITE.
 */
#include "win32/sleep.h"

#include <sched.h>

#include <cerrno>
#include <ctime>

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) {
      timespec forever{3600, 0};
      nanosleep(&forever, nullptr);
    }
  }
  timespec remaining{static_cast<time_t>(milliseconds / 1000),
                     static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early with the unslept time in remaining, so the loop continues from
  // there.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
