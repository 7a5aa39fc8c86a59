// FileTimeToLocalTime against the C library's localtime_r over real zones from
// the system's zone files, both pinned to the same zone through TZ: hourly-ish
// instants over several decades and both sides of every transition.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "omu/datetime/local_time.h"
#include "support/scoped_tz.h"
#include "support/test_clock.h"
#include "win32/clock.h"
#include "win32/system_time.h"

namespace {

using omu::datetime_t;
using omu::datetime::FileTimeToLocalTime;
using omu::datetime::LocalTime;

constexpr std::int64_t kTicksPerSecond = 10000000;

datetime_t FromUnix(std::int64_t seconds, std::int64_t extraTicks = 0) {
  return datetime_t::FromValue(
      static_cast<omu::uint64>(static_cast<std::int64_t>(zulplatform::kFileTimeUnixEpoch) +
                               seconds * kTicksPerSecond + extraTicks));
}

std::int64_t UnixOf(int year) {
  const SYSTEMTIME st{static_cast<WORD>(year), 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  const omu::uint64 v = (omu::uint64{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  return (static_cast<std::int64_t>(v) -
          static_cast<std::int64_t>(zulplatform::kFileTimeUnixEpoch)) /
         kTicksPerSecond;
}

struct tm Reference(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm out {};
  localtime_r(&t, &out);
  return out;
}

// Compares one instant; returns whether both sides agree.
bool Agrees(std::int64_t seconds, std::int64_t extraTicks, std::string* why) {
  const struct tm expected = Reference(seconds);
  LocalTime actual{};
  if (!FileTimeToLocalTime(FromUnix(seconds, extraTicks), actual)) {
    *why = "conversion failed";
    return false;
  }
  const bool same = actual.year == expected.tm_year + 1900 && actual.month == expected.tm_mon &&
                    actual.day == expected.tm_mday && actual.hour == expected.tm_hour &&
                    actual.minute == expected.tm_min && actual.second == expected.tm_sec &&
                    actual.dayOfWeek == expected.tm_wday && actual.dayOfYear == expected.tm_yday &&
                    actual.daylight == (expected.tm_isdst > 0);
  if (!same) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "unix %lld%s: expected %04d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d, "
                  "got %04d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d",
                  static_cast<long long>(seconds), extraTicks < 0 ? " - 1 tick" : "",
                  expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday, expected.tm_hour,
                  expected.tm_min, expected.tm_sec, expected.tm_wday, expected.tm_yday,
                  expected.tm_isdst, actual.year, actual.month + 1, actual.day, actual.hour,
                  actual.minute, actual.second, actual.dayOfWeek, actual.dayOfYear,
                  actual.daylight);
    *why = text;
  }
  return same;
}

struct SweepCase {
  const char* zone;
  int firstYear;  // the zone's present rule holds from this year on
  int lastYear;
  int minTransitions;  // seen over the sweep
  // False where a transition at 24:00 is taken as 23:59:59.999: the last
  // millisecond before it reads the new offset.
  bool lastTickExact = true;
};

class ZoneSweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ZoneSweepTest, AgreesWithTheCLibrary) {
  const SweepCase& c = GetParam();
  test_support::ScopedTz zone(c.zone);
  // An instant of the sweep's range, so that approximated rules (if any) are
  // derived for a year that is swept.
  test_support::TestClock clock(1, FromUnix(UnixOf(c.firstYear) + 86400 * 180).GetValue());
  const std::int64_t first = UnixOf(c.firstYear);
  const std::int64_t last = UnixOf(c.lastYear + 1);
  // Just over an hour, so that minutes and seconds vary too.
  constexpr std::int64_t kStep = 3607;
  int failures = 0;
  int transitions = 0;
  std::int64_t samples = 0;
  std::string why;
  long previousOffset = Reference(first).tm_gmtoff;
  for (std::int64_t t = first; t < last && failures < 5; t += kStep) {
    ++samples;
    if (!Agrees(t, 0, &why)) {
      ADD_FAILURE() << c.zone << ": " << why;
      ++failures;
    }
    const long offset = Reference(t).tm_gmtoff;
    if (offset == previousOffset) continue;
    previousOffset = offset;
    ++transitions;
    // The change lies in (t - kStep, t]: find its second, then check both sides.
    std::int64_t low = t - kStep;
    std::int64_t high = t;
    while (high - low > 1) {
      const std::int64_t mid = low + (high - low) / 2;
      (Reference(mid).tm_gmtoff == offset ? high : low) = mid;
    }
    for (std::int64_t probe : {high - 3600, high - 1, high, high + 1, high + 3600}) {
      if (!Agrees(probe, 0, &why)) {
        ADD_FAILURE() << c.zone << " near transition: " << why;
        ++failures;
      }
    }
    // The last 100 ns before the change still read the old offset.
    if (c.lastTickExact && !Agrees(high - 1, kTicksPerSecond - 1, &why)) {
      ADD_FAILURE() << c.zone << " last tick before transition: " << why;
      ++failures;
    }
  }
  EXPECT_GE(transitions, c.minTransitions);
  EXPECT_GE(samples, (last - first) / kStep);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneSweepTest,
                         ::testing::Values(SweepCase{"Europe/Berlin", 1997, 2045, 98},
                                           SweepCase{"America/New_York", 2008, 2045, 76},
                                           SweepCase{"Asia/Kolkata", 1946, 2045, 0},
                                           SweepCase{"UTC", 1970, 2045, 0},
                                           SweepCase{"Australia/Sydney", 2009, 2045, 74},
                                           // Daylight time with a negative saving, in winter.
                                           SweepCase{"Europe/Dublin", 1997, 2045, 98},
                                           // Offsets and savings of 45 and 30 minutes.
                                           SweepCase{"Pacific/Chatham", 2009, 2045, 74},
                                           SweepCase{"Australia/Lord_Howe", 2009, 2045, 74},
                                           // Transitions at 24:00, taken as 23:59:59.999.
                                           SweepCase{"America/Santiago", 2023, 2045, 44, false}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           std::string name = info.param.zone;
                           for (char& ch : name) {
                             if (ch == '/') ch = '_';
                           }
                           return name;
                         });

// Zones whose transitions the day-of-week form cannot express exactly, over
// years in which their approximation falls on the right day (Nuuk's
// "Saturday before the last Sunday" is taken as the last Saturday, wrong one
// year in seven; Jerusalem's "Friday after the fourth Thursday" as the fourth
// Friday, likewise; Cairo's 24:00 as 23:59:59.999).
INSTANTIATE_TEST_SUITE_P(ApproximatedZones, ZoneSweepTest,
                         ::testing::Values(SweepCase{"America/Nuuk", 2024, 2028, 8},
                                           SweepCase{"Asia/Jerusalem", 2025, 2029, 10},
                                           SweepCase{"Africa/Cairo", 2024, 2045, 42, false}),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           std::string name = info.param.zone;
                           for (char& ch : name) {
                             if (ch == '/') ch = '_';
                           }
                           return name;
                         });

}  // namespace
