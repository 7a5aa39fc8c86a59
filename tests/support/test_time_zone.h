// TestTimeZone: pins the zone that GetTimeZoneInformation reports (and so
// every local-time conversion) for the scope of a test, on every thread.
// Destroying it restores whatever zone was in place before, so zones nest.
#pragma once

#include "win32/time_zone.h"

namespace test_support {

class TestTimeZone {
 public:
  // The zone of a POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3"); a rule that does
  // not parse fails the current test and pins UTC.
  explicit TestTimeZone(const char* posixRule);
  // Exactly these fields and this result (TIME_ZONE_ID_INVALID: a failure).
  TestTimeZone(DWORD result, const TIME_ZONE_INFORMATION& info);
  ~TestTimeZone();
  TestTimeZone(const TestTimeZone&) = delete;
  TestTimeZone& operator=(const TestTimeZone&) = delete;

  const TIME_ZONE_INFORMATION& Info() const { return zone_.info; }

 private:
  void Install();

  zulplatform::TimeZoneSnapshot zone_{};
  zulplatform::TimeZoneSnapshot previous_{};
  bool hadPrevious_ = false;
};

}  // namespace test_support
