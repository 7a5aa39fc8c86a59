/*
 * Checks the Win32 clock calls against the system's real-time clock, and the test clock that can
 * stand in for them. Counter and SystemTime turn the calls under test into plain numbers; while a
 * TestClock object lives, they return its values instead of the real ones.
 */
#include <ctime>

#include <gtest/gtest.h>

#include "support/test_clock.h"
#include "win32/clock.h"

namespace {

LONGLONG Counter() {
  LARGE_INTEGER value{};
  EXPECT_TRUE(QueryPerformanceCounter(&value));
  return value.QuadPart;
}

ULONGLONG SystemTime() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// CLOCK_REALTIME in 100-ns units since 1970. (time() reads a coarser clock,
// which may still show the last second when this one has moved on.)
ULONGLONG RealTimeTicks() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // One second is 10,000,000 units, so 1.5 s gives 15,000,000.
  return static_cast<ULONGLONG>(now.tv_sec) * 10000000ULL + static_cast<ULONGLONG>(now.tv_nsec) / 100;
}

TEST(ClockTest, CounterRunsInNanosecondsAndNeverGoesBack) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000LL);
  LONGLONG first = Counter();
  LONGLONG second = Counter();
  EXPECT_GT(first, 0);
  EXPECT_GE(second, first);
}

// The coarse counter is the same clock at a coarser resolution.
TEST(ClockTest, CoarseCounterIsTheCounterAtACoarserResolution) {
  const LONGLONG first = zulplatform::CoarseCounter();
  const LONGLONG fine = Counter();
  const LONGLONG second = zulplatform::CoarseCounter();
  EXPECT_GE(second, first);
  // The coarse reading may lie on either side of the fine one, so the distance is taken without
  // its sign and must stay below one second.
  EXPECT_LT(fine - second < 0 ? second - fine : fine - second, 1000000000LL);
  test_support::TestClock clock(5000);
  EXPECT_EQ(zulplatform::CoarseCounter(), 5000);
  clock.AdvanceMilliseconds(3);
  EXPECT_EQ(zulplatform::CoarseCounter(), 3005000);
}

TEST(ClockTest, SystemTimeCountsFrom1601InHundredNanoseconds) {
  const ULONGLONG before = RealTimeTicks();
  // Read between two samples of the real clock, the value must lie between them once the years
  // from 1601 to 1970 are taken off.
  const ULONGLONG ticks = SystemTime() - zulplatform::kFileTimeUnixEpoch;
  const ULONGLONG after = RealTimeTicks();
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, after);
}

TEST(ClockTest, TestClockReplacesBothClocksForItsScope) {
  LONGLONG realCounter = Counter();
  {
    test_support::TestClock clock(5000, 7000);
    EXPECT_EQ(Counter(), 5000);
    EXPECT_EQ(SystemTime(), 7000u);
    clock.AdvanceMilliseconds(3);
    EXPECT_EQ(Counter(), 3005000);
    // 3 ms are 30,000 units of 100 ns here, but 3,000,000 ns on the counter.
    EXPECT_EQ(SystemTime(), 37000u);
    {
      test_support::TestClock inner(1, 2);
      EXPECT_EQ(Counter(), 1);
    }
    // The end of the inner clock brings back the outer one with its advanced value, not the real
    // clock.
    EXPECT_EQ(Counter(), 3005000);
    clock.SetSystemTime(test_support::TestClock::kDefaultSystemTime);
    EXPECT_EQ(SystemTime(), test_support::TestClock::kDefaultSystemTime);
  }
  EXPECT_GE(Counter(), realCounter);
  EXPECT_GT(SystemTime(), test_support::TestClock::kDefaultSystemTime);
}

}  // namespace
