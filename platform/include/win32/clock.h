// Stands in for the Win32 clocks.
//
// - QueryPerformanceCounter: CLOCK_MONOTONIC in nanoseconds;
//   QueryPerformanceFrequency: always 1,000,000,000 per second.
// - GetSystemTimeAsFileTime: CLOCK_REALTIME as 100-nanosecond intervals since
//   1601-01-01 UTC.
// Tests replace either source through zulplatform::SetClockHooks; the hooks are
// read atomically on every call, so other threads see the test's clock at once.
#pragma once

#include "win32/types.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetSystemTimeAsFileTime(LPFILETIME systemTime);

namespace zulplatform {

// 100-ns intervals between 1601-01-01 and 1970-01-01 (both UTC).
constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ULL;

// GetSystemTimeAsFileTime as one count of 100-ns intervals since 1601.
ULONGLONG SystemTimeTicks();

// The performance counter at the resolution of the kernel's tick
// (CLOCK_MONOTONIC_COARSE, a few milliseconds), for checks that run often and
// need no finer time: reading it costs a fraction of QueryPerformanceCounter.
// The counter hook replaces it as well.
LONGLONG CoarseCounter();

// A hook returns the counter in ticks of 1 ns, or the system time in 100-ns
// units since 1601; null means the real clock.
struct ClockHooks {
  LONGLONG (*performanceCounter)();
  ULONGLONG (*systemTime)();
};

// Installs hooks (either may be null) and returns the ones they replace.
ClockHooks SetClockHooks(const ClockHooks& hooks);

}  // namespace zulplatform
