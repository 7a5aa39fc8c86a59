/*
 * Answers the clock queries from the system's POSIX clocks, or from a hook while one is installed.
 * The performance counters count nanoseconds of monotonic time, so the frequency is a constant,
 * while the system time counts 100-nanosecond ticks since 1601. SetClockHooks returns the pair it
 * replaces, which can be passed back to restore it.
 */
#include "win32/clock.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<LONGLONG (*)()> gCounterHook{nullptr};
std::atomic<ULONGLONG (*)()> gSystemTimeHook{nullptr};

constexpr LONGLONG kTicksPerSecond = 1000000000LL;

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (auto hook = gCounterHook.load()) {
    counter->QuadPart = hook();
    return TRUE;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  counter->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kTicksPerSecond + now.tv_nsec;
  return TRUE;
}

LONGLONG zulplatform::CoarseCounter() {
  if (auto hook = gCounterHook.load(std::memory_order_relaxed)) return hook();
  timespec now{};
  // The coarse clock shares its time base with CLOCK_MONOTONIC but advances only at kernel ticks:
  // cheaper to read, less exact.
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<LONGLONG>(now.tv_sec) * kTicksPerSecond + now.tv_nsec;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kTicksPerSecond;
  return TRUE;
}

ULONGLONG zulplatform::SystemTimeTicks() {
  if (auto hook = gSystemTimeHook.load()) return hook();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // For 2 s and 350 ns past the Unix epoch this adds 20,000,000 + 3 ticks.
  return kFileTimeUnixEpoch + static_cast<ULONGLONG>(now.tv_sec) * 10000000ULL +
         static_cast<ULONGLONG>(now.tv_nsec) / 100;
}

void GetSystemTimeAsFileTime(LPFILETIME systemTime) {
  const ULONGLONG ticks = zulplatform::SystemTimeTicks();
  systemTime->dwLowDateTime = static_cast<DWORD>(ticks);
  systemTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

namespace zulplatform {

ClockHooks SetClockHooks(const ClockHooks& hooks) {
  ClockHooks previous{};
  previous.performanceCounter = gCounterHook.exchange(hooks.performanceCounter);
  previous.systemTime = gSystemTimeHook.exchange(hooks.systemTime);
  return previous;
}

}  // namespace zulplatform
