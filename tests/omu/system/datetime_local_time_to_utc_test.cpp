// LocalTimeToFileTime as the inverse of FileTimeToLocalTime: every quarter hour
// of the days around each daylight change of zones north and south, a local
// time skipped by a change, one that occurs twice, and zones without rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "omu/datetime/local_time.h"
#include "support/test_time_zone.h"
#include "win32/system_time.h"

namespace {

using omu::datetime_t;
using omu::uint64;
using omu::datetime::FileTimeToLocalTime;
using omu::datetime::LocalTime;
using omu::datetime::LocalTimeToFileTime;
using test_support::TestTimeZone;

constexpr uint64 kMinute = datetime_t::kTicksPerMinute;
constexpr uint64 kHour = 60 * kMinute;
constexpr uint64 kDay = 24 * kHour;

uint64 Ticks(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0) {
  const SYSTEMTIME st{year, month, 0, day, hour, minute, 0, 0};
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return (uint64{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// The calendar fields of a count read on a clock of its own (no zone).
LocalTime FieldsOf(uint64 ticks) {
  const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st{};
  EXPECT_TRUE(FileTimeToSystemTime(&ft, &st));
  LocalTime out{};
  out.year = st.wYear;
  out.month = static_cast<omu::uint16>(st.wMonth - 1);
  out.day = st.wDay;
  out.hour = st.wHour;
  out.minute = st.wMinute;
  out.second = st.wSecond;
  out.millisecond = st.wMilliseconds;
  return out;
}

auto Clock(const LocalTime& t) { return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second); }

LocalTime LocalOf(uint64 utc) {
  LocalTime out{};
  EXPECT_TRUE(FileTimeToLocalTime(datetime_t::FromValue(utc), out));
  return out;
}

std::string Text(const LocalTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.year, t.month + 1u, t.day, t.hour, t.minute);
  return text;
}

struct ZoneCase {
  const char* name;
  const char* rule;
  int standardMinutesEast;
  int daylightMinutesEast;
  uint64 changes[2];  // local midnight of each day with a change in 2025
};

class LocalTimeToUtcTest : public ::testing::TestWithParam<ZoneCase> {};

// The expected instant by search over the zone's two offsets with the forward
// conversion alone: the earliest instant that shows wall; when none does (a
// skipped time), the instant that shows wall one hour later.
bool Expected(const ZoneCase& z, uint64 wall, uint64* out) {
  bool found = false;
  for (const int east : {z.standardMinutesEast, z.daylightMinutesEast}) {
    const uint64 candidate = wall - static_cast<omu::int64>(east) * static_cast<omu::int64>(kMinute);
    if (Clock(LocalOf(candidate)) != Clock(FieldsOf(wall))) continue;
    if (!found || candidate < *out) *out = candidate;
    found = true;
  }
  return found;
}

TEST_P(LocalTimeToUtcTest, EveryQuarterHourAroundEachChange) {
  const ZoneCase& z = GetParam();
  TestTimeZone zone(z.rule);
  for (const uint64 changeDay : z.changes) {
    int skipped = 0;
    int repeated = 0;
    for (uint64 wall = changeDay - kDay; wall < changeDay + 2 * kDay; wall += 15 * kMinute) {
      const LocalTime fields = FieldsOf(wall);
      SCOPED_TRACE(Text(fields));
      datetime_t utc;
      ASSERT_TRUE(LocalTimeToFileTime(fields, utc));
      uint64 expected = 0;
      if (Expected(z, wall, &expected)) {
        EXPECT_EQ(utc.GetValue(), expected);
        EXPECT_EQ(Clock(LocalOf(utc.GetValue())), Clock(fields));
        if (Clock(LocalOf(utc.GetValue() + kHour)) == Clock(fields)) {
          ++repeated;
          EXPECT_TRUE(LocalOf(utc.GetValue()).daylight) << "a repeated time is its daylight occurrence";
        }
      } else {
        ++skipped;
        ASSERT_TRUE(Expected(z, wall + kHour, &expected));
        EXPECT_EQ(utc.GetValue(), expected);
        EXPECT_EQ(Clock(LocalOf(utc.GetValue())), Clock(FieldsOf(wall + kHour)));
      }
    }
    // Each change skips or repeats one hour: four quarter hours.
    EXPECT_EQ(skipped + repeated, 4);
    EXPECT_TRUE(skipped == 0 || repeated == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTimeToUtcTest,
    ::testing::Values(
        ZoneCase{"Berlin", "CET-1CEST,M3.5.0,M10.5.0/3", 60, 120, {Ticks(2025, 3, 30), Ticks(2025, 10, 26)}},
        ZoneCase{"NewYork", "EST5EDT,M3.2.0,M11.1.0", -300, -240, {Ticks(2025, 3, 9), Ticks(2025, 11, 2)}},
        ZoneCase{"Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3", 600, 660, {Ticks(2025, 4, 6), Ticks(2025, 10, 5)}},
        ZoneCase{"Auckland", "NZST-12NZDT,M9.5.0,M4.1.0/3", 720, 780, {Ticks(2025, 4, 6), Ticks(2025, 9, 28)}}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) { return info.param.name; });

TEST(LocalTimeToUtc, ChangeInstantsAsTheyAreNamed) {
  TestTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* name;
    uint64 wall;
    uint64 utc;
    bool daylight;
  };
  const Case cases[] = {
      {"skipped 02:30 is read in standard time", Ticks(2025, 3, 30, 2, 30), Ticks(2025, 3, 30, 1, 30), true},
      {"01:30 before the spring change", Ticks(2025, 3, 30, 1, 30), Ticks(2025, 3, 30, 0, 30), false},
      {"03:00 after the spring change", Ticks(2025, 3, 30, 3, 0), Ticks(2025, 3, 30, 1, 0), true},
      {"repeated 02:30 is its first occurrence", Ticks(2025, 10, 26, 2, 30), Ticks(2025, 10, 26, 0, 30), true},
      {"03:00 after the autumn change", Ticks(2025, 10, 26, 3, 0), Ticks(2025, 10, 26, 2, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datetime_t utc;
    ASSERT_TRUE(LocalTimeToFileTime(FieldsOf(c.wall), utc));
    EXPECT_EQ(utc.GetValue(), c.utc);
    EXPECT_EQ(LocalOf(utc.GetValue()).daylight, c.daylight);
  }
}

TEST(LocalTimeToUtc, ZonesWithoutRulesAndBadFields) {
  TIME_ZONE_INFORMATION fixed{};
  fixed.Bias = -330;
  {
    TestTimeZone zone(TIME_ZONE_ID_UNKNOWN, fixed);
    datetime_t utc;
    ASSERT_TRUE(LocalTimeToFileTime(FieldsOf(Ticks(2025, 7, 1, 12)), utc));
    EXPECT_EQ(utc.GetValue(), Ticks(2025, 7, 1, 6, 30));
  }
  {
    TestTimeZone zone(TIME_ZONE_ID_INVALID, fixed);
    datetime_t utc;
    ASSERT_TRUE(LocalTimeToFileTime(FieldsOf(Ticks(2025, 7, 1, 12)), utc));
    EXPECT_EQ(utc.GetValue(), Ticks(2025, 7, 1, 12));
  }
  TestTimeZone zone("UTC0");
  LocalTime bad = FieldsOf(Ticks(2025, 2, 28));
  bad.day = 30;
  datetime_t untouched = datetime_t::FromValue(5);
  EXPECT_FALSE(LocalTimeToFileTime(bad, untouched));
  bad = FieldsOf(Ticks(2025, 2, 28));
  bad.month = 12;
  EXPECT_FALSE(LocalTimeToFileTime(bad, untouched));
  EXPECT_EQ(untouched.GetValue(), 5u);
  // 1601-01-01 00:30 local an hour east of UTC lies before the scale.
  TIME_ZONE_INFORMATION east{};
  east.Bias = -60;
  TestTimeZone early(TIME_ZONE_ID_UNKNOWN, east);
  EXPECT_FALSE(LocalTimeToFileTime(FieldsOf(30 * kMinute), untouched));
}

}  // namespace
