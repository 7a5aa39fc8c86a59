/*
 * Checks the conversion of UTC instants, held as 100 ns tick counts, into a zone's bias and
 * wall-clock fields. The conversion tests first construct a TestTimeZone, either from a
 * TIME_ZONE_INFORMATION with the result its query gives or from a TZ rule string, and keep it in
 * scope while converting. Two tables drive the parameterised tests: one compares GetLocalTimeBias
 * in minutes, mostly around changes of time, the other compares local fields from
 * FileTimeToLocalTime. Single tests add the limits of the calendar, and the last covers
 * datetime_t's value arithmetic without a zone.
 */
#include <gtest/gtest.h>

#include "omu/datetime/local_time.h"
#include "support/test_time_zone.h"
#include "win32/system_time.h"
#include "win32/time_zone.h"

namespace {

using omu::datetime_t;
using omu::datetime::FileTimeToLocalTime;
using omu::datetime::GetLocalTimeBias;
using omu::datetime::LocalTime;
using test_support::TestTimeZone;

constexpr omu::uint64 kMinute = datetime_t::kTicksPerMinute;

// EXPECT_TRUE records a failed conversion without leaving, which is needed in a function that
// returns a value; ASSERT_TRUE would not compile here.
datetime_t Utc(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
               WORD millisecond = 0) {
  // The third field is the day of the week, which the conversion ignores, so 0 serves for every
  // date.
  const SYSTEMTIME st{year, month, 0, day, hour, minute, second, millisecond};
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return datetime_t(ft.dwLowDateTime, ft.dwHighDateTime);
}

// A rule in day-of-week form: week 1-4, or 5 for the last.
SYSTEMTIME Rule(WORD month, WORD dayOfWeek, WORD week, WORD hour) {
  // Year 0 marks the rule as recurring, and the day field then holds the week number: Rule(11, 0,
  // 1, 2) is the first Sunday of November at 2:00.
  return SYSTEMTIME{0, month, dayOfWeek, week, hour, 0, 0, 0};
}

// Biases are minutes to add to local time to get UTC, so zones to the west are positive. Each date
// is read on the clock in force just before it: daylightDate in standard time, standardDate in
// daylight time. StandardBias stays 0 from the value-initialisation.
TIME_ZONE_INFORMATION Zone(LONG bias, LONG daylightBias, SYSTEMTIME daylightDate,
                           SYSTEMTIME standardDate) {
  TIME_ZONE_INFORMATION info{};
  info.Bias = bias;
  info.DaylightBias = daylightBias;
  info.DaylightDate = daylightDate;
  info.StandardDate = standardDate;
  return info;
}

// Second Sunday of March 2:00 to first Sunday of November 2:00, five hours west.
const TIME_ZONE_INFORMATION kNorth = Zone(300, -60, Rule(3, 0, 2, 2), Rule(11, 0, 1, 2));
// First Sunday of October 2:00 to first Sunday of April 3:00, ten hours east.
const TIME_ZONE_INFORMATION kSouth = Zone(-600, -60, Rule(10, 0, 1, 2), Rule(4, 0, 1, 3));

// bias is the expected total in minutes, not the zone's Bias alone: kNorth in July gives 300 - 60
// = 240, kSouth in January -600 - 60 = -660.
struct BiasCase {
  const char* name;
  DWORD result;
  TIME_ZONE_INFORMATION zone;
  datetime_t utc;
  omu::int64 bias;
  bool daylight;
};

class LocalTimeBiasTest : public ::testing::TestWithParam<BiasCase> {};

TEST_P(LocalTimeBiasTest, GivesTheBiasInForce) {
  const BiasCase& c = GetParam();
  TestTimeZone zone(c.result, c.zone);
  // The flag goes in as a request for daylight rules and comes back as the answer, so it has to
  // start as true even for the cases that expect false.
  bool daylight = true;
  SYSTEMTIME st{};
  const FILETIME ft{c.utc.low, c.utc.high};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  // The year handed over is the UTC one. In SouthDecember the two differ: 2024-12-31 23:00 UTC is
  // already 10:00 on 1 January 2025 locally, while the call gets 2024.
  EXPECT_EQ(GetLocalTimeBias(c.utc, st.wYear, daylight), c.bias);
  EXPECT_EQ(daylight, c.daylight);
}

// The NorthHours cases catch a comparison of UTC with the rule's wall-clock digits: 04:00 UTC on
// 10 March looks later than 2:00 but is 23:00 on 9 March locally, so 300 still holds. Pairs 1 ms
// before a change and exactly at it fix that the new bias starts at the change itself. A failing
// zone query gives bias 0 and no daylight, whatever the zone data says.
INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTimeBiasTest,
    ::testing::Values(
        BiasCase{"NoRulesJanuary", TIME_ZONE_ID_UNKNOWN, Zone(-330, 0, {}, {}), Utc(2024, 1, 15),
                 -330, false},
        BiasCase{"NoRulesJuly", TIME_ZONE_ID_UNKNOWN, Zone(-330, 0, {}, {}), Utc(2024, 7, 15), -330,
                 false},
        // Daylight rules are used whichever of the two results the zone gives.
        BiasCase{"NorthJuly", TIME_ZONE_ID_STANDARD, kNorth, Utc(2024, 7, 1), 240, true},
        BiasCase{"NorthJanuary", TIME_ZONE_ID_DAYLIGHT, kNorth, Utc(2024, 1, 15), 300, false},
        // 2:00 standard time on 2024-03-10 is 07:00 UTC.
        BiasCase{"NorthBeforeDaylightStart", TIME_ZONE_ID_STANDARD, kNorth,
                 Utc(2024, 3, 10, 6, 59, 59, 999), 300, false},
        BiasCase{"NorthAtDaylightStart", TIME_ZONE_ID_STANDARD, kNorth, Utc(2024, 3, 10, 7), 240,
                 true},
        BiasCase{"NorthHoursAfterWallClockStart", TIME_ZONE_ID_STANDARD, kNorth,
                 Utc(2024, 3, 10, 4), 300, false},
        // 2:00 daylight time on 2024-11-03 is 06:00 UTC.
        BiasCase{"NorthBeforeStandardStart", TIME_ZONE_ID_STANDARD, kNorth,
                 Utc(2024, 11, 3, 5, 59, 59, 999), 240, true},
        BiasCase{"NorthAtStandardStart", TIME_ZONE_ID_STANDARD, kNorth, Utc(2024, 11, 3, 6), 300,
                 false},
        BiasCase{"NorthHoursAfterWallClockEnd", TIME_ZONE_ID_STANDARD, kNorth, Utc(2024, 11, 3, 3),
                 240, true},
        // The daylight period wraps the year end.
        BiasCase{"SouthJanuary", TIME_ZONE_ID_DAYLIGHT, kSouth, Utc(2024, 1, 15), -660, true},
        BiasCase{"SouthJuly", TIME_ZONE_ID_STANDARD, kSouth, Utc(2024, 7, 15), -600, false},
        BiasCase{"SouthDecember", TIME_ZONE_ID_DAYLIGHT, kSouth, Utc(2024, 12, 31, 23), -660, true},
        // 3:00 daylight time on 2024-04-07 is 2024-04-06 16:00 UTC.
        BiasCase{"SouthBeforeStandardStart", TIME_ZONE_ID_DAYLIGHT, kSouth,
                 Utc(2024, 4, 6, 15, 59, 59, 999), -660, true},
        BiasCase{"SouthAtStandardStart", TIME_ZONE_ID_DAYLIGHT, kSouth, Utc(2024, 4, 6, 16), -600,
                 false},
        // 2:00 standard time on 2024-10-06 is 2024-10-05 16:00 UTC.
        BiasCase{"SouthBeforeDaylightStart", TIME_ZONE_ID_DAYLIGHT, kSouth,
                 Utc(2024, 10, 5, 15, 59, 59, 999), -600, false},
        BiasCase{"SouthAtDaylightStart", TIME_ZONE_ID_DAYLIGHT, kSouth, Utc(2024, 10, 5, 16), -660,
                 true},
        BiasCase{"FailingZoneQuery", TIME_ZONE_ID_INVALID, kNorth, Utc(2024, 7, 1), 0, false}),
    [](const ::testing::TestParamInfo<BiasCase>& info) { return info.param.name; });

// With the flag false on entry the result is Bias alone: neither DaylightBias nor StandardBias is
// added, though July lies in daylight time. With it true, January gives Bias plus StandardBias,
// 300 + 10 = 310.
TEST(LocalTimeBiasTest, DaylightNotAskedForGivesBiasAlone) {
  TIME_ZONE_INFORMATION zone = kNorth;
  zone.StandardBias = 10;
  TestTimeZone pinned(TIME_ZONE_ID_DAYLIGHT, zone);
  bool daylight = false;
  EXPECT_EQ(GetLocalTimeBias(Utc(2024, 7, 1), 2024, daylight), 300);
  EXPECT_FALSE(daylight);
  daylight = true;
  EXPECT_EQ(GetLocalTimeBias(Utc(2024, 1, 1), 2024, daylight), 310);
  EXPECT_FALSE(daylight);
}

// Month 13 makes the daylight rule unusable, and 1600 lies before 1601, the first FILETIME year.
// Both end in the standard bias of 300 with the flag cleared.
TEST(LocalTimeBiasTest, UnusableRulesOrYearGiveStandardTime) {
  TestTimeZone pinned(TIME_ZONE_ID_STANDARD, Zone(300, -60, Rule(13, 0, 2, 2), Rule(11, 0, 1, 2)));
  bool daylight = true;
  EXPECT_EQ(GetLocalTimeBias(Utc(2024, 7, 1), 2024, daylight), 300);
  EXPECT_FALSE(daylight);
  TestTimeZone north(TIME_ZONE_ID_STANDARD, kNorth);
  daylight = true;
  EXPECT_EQ(GetLocalTimeBias(Utc(2024, 7, 1), 1600, daylight), 300);
  EXPECT_FALSE(daylight);
}

// The instant lies in the first second a FILETIME can hold. It also fixes the field bases: month
// and dayOfYear count from 0, day from 1, and dayOfWeek 1 is a Monday.
TEST(FileTimeToLocalTimeTest, FirstInstantWithBiasZero) {
  TestTimeZone pinned("UTC0");
  LocalTime lt{};
  ASSERT_TRUE(FileTimeToLocalTime(Utc(1601, 1, 1, 0, 0, 0, 999), lt));
  EXPECT_EQ(lt.year, 1601);
  EXPECT_EQ(lt.month, 0);
  EXPECT_EQ(lt.day, 1);
  EXPECT_EQ(lt.hour, 0);
  EXPECT_EQ(lt.millisecond, 999);
  EXPECT_EQ(lt.dayOfYear, 0);
  EXPECT_EQ(lt.dayOfWeek, 1);
  EXPECT_FALSE(lt.daylight);
}

TEST(FileTimeToLocalTimeTest, BreaksDownDaylightTime) {
  TestTimeZone pinned(TIME_ZONE_ID_DAYLIGHT, kNorth);
  LocalTime lt{};
  // 2024-12-31 is day 365 of a leap year; 2024-07-04 16:05:03.250 UTC is
  // 12:05:03 daylight time on a Thursday.
  ASSERT_TRUE(FileTimeToLocalTime(Utc(2024, 7, 4, 16, 5, 3, 250), lt));
  EXPECT_EQ(lt.year, 2024);
  EXPECT_EQ(lt.month, 6);
  EXPECT_EQ(lt.day, 4);
  EXPECT_EQ(lt.hour, 12);
  EXPECT_EQ(lt.minute, 5);
  EXPECT_EQ(lt.second, 3);
  EXPECT_EQ(lt.millisecond, 250);
  // January to June of a leap year have 182 days, and 4 July adds 3 because the count starts at 0.
  EXPECT_EQ(lt.dayOfYear, 185);
  EXPECT_EQ(lt.dayOfWeek, 4);
  EXPECT_TRUE(lt.daylight);
  // Five hours back from 04:59 UTC is 23:59 on 31 December, so year and dayOfYear must follow the
  // local date, not the UTC one.
  ASSERT_TRUE(FileTimeToLocalTime(Utc(2025, 1, 1, 4, 59), lt));
  EXPECT_EQ(lt.year, 2024);
  EXPECT_EQ(lt.dayOfYear, 365);
  EXPECT_FALSE(lt.daylight);
}

TEST(FileTimeToLocalTimeTest, InvalidInstantsGiveFalseAndZeroFields) {
  TestTimeZone pinned(TIME_ZONE_ID_STANDARD, kNorth);
  LocalTime lt{};
  // A value set beforehand shows that a failed conversion clears the fields instead of leaving
  // them as they were.
  lt.year = 2000;
  EXPECT_FALSE(FileTimeToLocalTime(datetime_t(), lt));
  EXPECT_EQ(lt.year, 0);
  // Five hours west of 1601-01-01 00:00 UTC lies before the calendar's start.
  EXPECT_FALSE(FileTimeToLocalTime(Utc(1601, 1, 1, 1), lt));
}

struct InstantCase {
  const char* name;
  const char* rule;
  datetime_t utc;
  // Local fields: year, month 1-12, day, hour, minute, daylight.
  int year, month, day, hour, minute;
  // True while the rule's second-named time is in force, even where that time has the smaller
  // offset, as in kDublin.
  bool daylight;
};

class LocalTimeInstantTest : public ::testing::TestWithParam<InstantCase> {};

TEST_P(LocalTimeInstantTest, GivesTheZonesWallClock) {
  const InstantCase& c = GetParam();
  TestTimeZone zone(c.rule);
  LocalTime lt{};
  ASSERT_TRUE(FileTimeToLocalTime(c.utc, lt));
  EXPECT_EQ(lt.year, c.year);
  // LocalTime counts months from 0, the table from 1.
  EXPECT_EQ(lt.month + 1, c.month);
  EXPECT_EQ(lt.day, c.day);
  EXPECT_EQ(lt.hour, c.hour);
  EXPECT_EQ(lt.minute, c.minute);
  EXPECT_EQ(lt.daylight, c.daylight);
}

// The offset in these strings is added to local time to reach UTC, so CET-1 lies one hour east.
// M3.5.0 is the last Sunday of March at the default 2:00, and M10.5.0/3 the last Sunday of October
// at 3:00, each on the clock in force before the change.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
// Standard time here is the summer one, an hour east; the second name, with offset 0, holds from
// late October to late March.
constexpr const char* kDublin = "IST-1GMT0,M10.5.0,M3.5.0/1";
// Angle brackets let the names contain digits and a sign. The second name gives no offset, so it
// runs one hour ahead of the first: 12:45 + 1:00 = 13:45.
constexpr const char* kChatham = "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45";

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalTimeInstantTest,
    ::testing::Values(
        InstantCase{"BerlinWinter", kBerlin, Utc(2024, 1, 15, 12), 2024, 1, 15, 13, 0, false},
        InstantCase{"BerlinSummer", kBerlin, Utc(2024, 7, 15, 12), 2024, 7, 15, 14, 0, true},
        // 2024-03-31 01:00 UTC: 2:00 CET becomes 3:00 CEST.
        InstantCase{"BerlinSpringGap", kBerlin, Utc(2024, 3, 31, 1), 2024, 3, 31, 3, 0, true},
        InstantCase{"BerlinBeforeGap", kBerlin, Utc(2024, 3, 31, 0, 59), 2024, 3, 31, 1, 59, false},
        // 2024-10-27 00:30 and 01:30 UTC both read 2:30, once in each time.
        InstantCase{"BerlinFirstTwoThirty", kBerlin, Utc(2024, 10, 27, 0, 30), 2024, 10, 27, 2, 30,
                    true},
        InstantCase{"BerlinSecondTwoThirty", kBerlin, Utc(2024, 10, 27, 1, 30), 2024, 10, 27, 2, 30,
                    false},
        InstantCase{"NewYorkNewYearsEve", kNewYork, Utc(2025, 1, 1, 4, 59), 2024, 12, 31, 23, 59,
                    false},
        InstantCase{"NewYorkSummer", kNewYork, Utc(2024, 7, 4, 16), 2024, 7, 4, 12, 0, true},
        InstantCase{"Kolkata", "IST-5:30", Utc(2024, 12, 31, 18, 30), 2025, 1, 1, 0, 0, false},
        InstantCase{"SydneyNewYear", kSydney, Utc(2024, 12, 31, 13), 2025, 1, 1, 0, 0, true},
        InstantCase{"SydneyWinter", kSydney, Utc(2024, 7, 1), 2024, 7, 1, 10, 0, false},
        // Daylight time with a negative saving, in winter.
        InstantCase{"DublinWinter", kDublin, Utc(2024, 1, 15, 12), 2024, 1, 15, 12, 0, true},
        InstantCase{"DublinSummer", kDublin, Utc(2024, 7, 15, 12), 2024, 7, 15, 13, 0, false},
        InstantCase{"ChathamSummer", kChatham, Utc(2024, 1, 15), 2024, 1, 15, 13, 45, true},
        InstantCase{"ChathamWinter", kChatham, Utc(2024, 7, 15), 2024, 7, 15, 12, 45, false}),
    [](const ::testing::TestParamInfo<InstantCase>& info) { return info.param.name; });

TEST(DateTimeTest, ValueHalvesAndArithmetic) {
  const datetime_t unset;
  EXPECT_FALSE(unset.IsSet());
  // All bits set stands for unset, which leaves tick 0 free as a real instant.
  EXPECT_EQ(unset.GetValue(), ~0ULL);
  const datetime_t t(0x89abcdefu, 0x01234567u);
  EXPECT_EQ(t.GetValue(), 0x0123456789abcdefULL);
  EXPECT_EQ((t + kMinute).GetValue(), 0x0123456789abcdefULL + kMinute);
  // The constructor takes the low half first, so the carry out of 0xffffffff appears as low 0,
  // high 1.
  EXPECT_EQ(datetime_t::FromValue(0xffffffffULL) + 1, datetime_t(0, 1));
}

}  // namespace
