// TestClock: a fixed, steppable high-resolution counter and system time for
// the scope of a test. Constructing one installs it (through the platform's
// clock hooks) for every thread; destroying it restores whatever clock was in
// place before. Clocks nest; at most one is the current one.
#pragma once

#include "win32/types.h"

namespace test_support {

class TestClock {
 public:
  // 2020-01-01 00:00:00 UTC as 100-ns units since 1601.
  static constexpr ULONGLONG kDefaultSystemTime = 132223104000000000ULL;

  explicit TestClock(LONGLONG counter = 1000000000LL,
                     ULONGLONG systemTime = kDefaultSystemTime);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // The counter, in ticks of 1 ns.
  void SetCounter(LONGLONG ticks);
  // The system time, in 100-ns units since 1601-01-01 UTC.
  void SetSystemTime(ULONGLONG fileTime);
  // Moves both clocks forward by the same time.
  void AdvanceMilliseconds(LONGLONG milliseconds);

  LONGLONG Counter() const;
  ULONGLONG SystemTime() const;
};

}  // namespace test_support
