/*
 * Tests the conversion of POSIX time zone rules into Windows TIME_ZONE_INFORMATION fields, and how
 * GetTimeZoneInformation picks the zone it reports. The checks go from the inside out: rule text
 * to a TimeZoneSnapshot, zone file footer to rule text, then the TZ variable, and last the
 * overrides that take precedence over TZ. Where a result depends on the date, a TestClock pins the
 * time, since the same rule yields standard or daylight by season. Clock, TZ value and override
 * are process-wide state, so the tests hold them in scoped objects and rely on those being undone
 * in reverse order.
 */
#include "win32/time_zone.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_tz.h"
#include "support/test_clock.h"
#include "support/test_time_zone.h"
#include "win32/system_time.h"

namespace {

using zulplatform::TimeZoneSnapshot;

// Zone names are appended directly, so the trailing slash has to stay.
const std::string kZoneDirectory = "/usr/share/zoneinfo/";

// Noon UTC of the given day as one 64-bit count, joined from the two 32-bit halves of FILETIME.
// The day of week is left 0 because SystemTimeToFileTime ignores it. Noon keeps the date the same
// in zones up to almost twelve hours either side of UTC.
ULONGLONG FileTimeOf(WORD year, WORD month, WORD day) {
  const SYSTEMTIME st{year, month, 0, day, 12, 0, 0, 0};
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Cuts each wide character down to one char, which loses nothing for the ASCII zone names compared
// here. The name must end in a null character, as that is what stops the loop.
std::string Narrow(const WCHAR* name) {
  std::string out;
  for (; *name; ++name) out += static_cast<char>(*name);
  return out;
}

// Day-of-week rule: month, day of week, week (5 = last), clock time.
struct Transition {
  // The order matters, since the tables fill this by position: {3, 0, 5, 2, 0, 0, 0} is March,
  // Sunday, last week, 2:00. Sunday is 0, as in both POSIX rules and SYSTEMTIME.
  WORD month, dayOfWeek, week, hour, minute, second, millisecond;
};

void ExpectTransition(const SYSTEMTIME& st, const Transition& t, const char* which) {
  SCOPED_TRACE(which);
  // Year 0 is what makes a SYSTEMTIME in these fields a yearly rule. wDay then counts the week of
  // the month and is no calendar day, which is why it is compared with t.week below.
  EXPECT_EQ(st.wYear, 0);
  EXPECT_EQ(st.wMonth, t.month);
  EXPECT_EQ(st.wDayOfWeek, t.dayOfWeek);
  EXPECT_EQ(st.wDay, t.week);
  EXPECT_EQ(st.wHour, t.hour);
  EXPECT_EQ(st.wMinute, t.minute);
  EXPECT_EQ(st.wSecond, t.second);
  EXPECT_EQ(st.wMilliseconds, t.millisecond);
}

struct RuleCase {
  const char* name;
  const char* rule;
  // Minutes to add to local standard time to get UTC, so zones east of Greenwich are negative.
  // POSIX offsets have the same sign: EST5 gives 5 * 60 = 300 and IST-5:30 gives -330.
  LONG bias;
  // Added to bias while daylight time is in force: the daylight offset minus the standard one. A
  // daylight name without an offset means one hour ahead, hence -60. With AAA3BBB1 it is 60 - 180
  // = -120, and with IST-1GMT0 it is 0 - (-60) = 60, as clocks go back for the second name.
  LONG daylightBias;
  const char* standardName;
  const char* daylightName;
  Transition daylightDate;  // month 0: no daylight rules
  Transition standardDate;
  // True when the day-of-week fields cannot express the rule exactly for every year. For M3.5.0/-1
  // the last Sunday falls on 25 to 31 March, so the Saturday before it is 24 to 30. That is the
  // last Saturday unless it is the 24th, when the 31st is one too.
  bool approximated;
};

class TimeZoneRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Reference year 2023 for the rules that need one: 2023-07-01 12:00 UTC.
TEST_P(TimeZoneRuleTest, BecomesDayOfWeekFields) {
  const RuleCase& c = GetParam();
  // Must be in place before the rule is parsed, because fixed-day rules get their weekday and week
  // from the clock's year. J300 in 2023 is Friday 27 October, and (27 - 1) / 7 + 1 = 4 gives the
  // expected week 4, although no later Friday follows in that month. In another year the same rule
  // would give another weekday.
  test_support::TestClock clock(1, FileTimeOf(2023, 7, 1));
  TimeZoneSnapshot zone{};
  // Starts as the opposite of the expected value, so a call that never writes the flag fails the
  // comparison below.
  bool approximated = !c.approximated;
  ASSERT_TRUE(zulplatform::TimeZoneFromRule(c.rule, &zone, &approximated));
  EXPECT_EQ(approximated, c.approximated);
  EXPECT_EQ(zone.info.Bias, c.bias);
  EXPECT_EQ(zone.info.StandardBias, 0);
  EXPECT_EQ(zone.info.DaylightBias, c.daylightBias);
  EXPECT_EQ(Narrow(zone.info.StandardName), c.standardName);
  EXPECT_EQ(Narrow(zone.info.DaylightName), c.daylightName);
  // Without daylight rules both transition months have to be 0. That is how Windows marks a zone
  // that never changes, and the result is then UNKNOWN instead of STANDARD.
  if (c.daylightDate.month == 0) {
    EXPECT_EQ(zone.result, TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(zone.info.DaylightDate.wMonth, 0);
    EXPECT_EQ(zone.info.StandardDate.wMonth, 0);
  } else {
    // Only the presence of daylight rules is checked here. Whether standard or daylight time is in
    // force on the pinned day is left to ResultFollowsTheSystemTime.
    EXPECT_NE(zone.result, TIME_ZONE_ID_UNKNOWN);
    ExpectTransition(zone.info.DaylightDate, c.daylightDate, "daylight date");
    ExpectTransition(zone.info.StandardDate, c.standardDate, "standard date");
  }
}

// Times in both rule formats are the wall clock just before the change, so /3 in the Berlin rule
// becomes hour 3 without conversion, and a missing time means 2:00. EST5EDT names no dates and is
// expected to get the second Sunday of March and the first Sunday of November. The daylight date
// is the first rule after the names even when it falls later in the year, as in the southern
// zones.
INSTANTIATE_TEST_SUITE_P(
    Rules, TimeZoneRuleTest,
    ::testing::Values(RuleCase{"Berlin",
                               "CET-1CEST,M3.5.0,M10.5.0/3",
                               -60,
                               -60,
                               "CET",
                               "CEST",
                               {3, 0, 5, 2, 0, 0, 0},
                               {10, 0, 5, 3, 0, 0, 0},
                               false},
                      RuleCase{"DefaultRules",
                               "EST5EDT",
                               300,
                               -60,
                               "EST",
                               "EDT",
                               {3, 0, 2, 2, 0, 0, 0},
                               {11, 0, 1, 2, 0, 0, 0},
                               false},
                      RuleCase{"HalfHourNoDaylight", "IST-5:30", -330, 0, "IST", "", {}, {}, false},
                      RuleCase{"Utc", "UTC0", 0, 0, "UTC", "", {}, {}, false},
                      RuleCase{"QuotedNamesAndMinutes",
                               "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
                               -765,
                               -60,
                               "+1245",
                               "+1345",
                               {9, 0, 5, 2, 45, 0, 0},
                               {4, 0, 1, 3, 45, 0, 0},
                               false},
                      RuleCase{"HalfHourDaylight",
                               "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                               -630,
                               -30,
                               "+1030",
                               "+11",
                               {10, 0, 1, 2, 0, 0, 0},
                               {4, 0, 1, 2, 0, 0, 0},
                               false},
                      RuleCase{"NegativeDaylightSaving",
                               "IST-1GMT0,M10.5.0,M3.5.0/1",
                               -60,
                               60,
                               "IST",
                               "GMT",
                               {10, 0, 5, 2, 0, 0, 0},
                               {3, 0, 5, 1, 0, 0, 0},
                               false},
                      RuleCase{"ExplicitDaylightOffset",
                               "AAA3BBB1,M3.2.0/0:30:15,M11.1.0",
                               180,
                               -120,
                               "AAA",
                               "BBB",
                               {3, 0, 2, 0, 30, 15, 0},
                               {11, 0, 1, 2, 0, 0, 0},
                               false},
                      // 24:00 becomes the last millisecond of the rule's day.
                      RuleCase{"Hour24",
                               "<-04>4<-03>,M9.1.6/24,M4.1.6/24",
                               240,
                               -60,
                               "-04",
                               "-03",
                               {9, 6, 1, 23, 59, 59, 999},
                               {4, 6, 1, 23, 59, 59, 999},
                               true},
                      // Saturday 23:00 before the last Sunday is the last Saturday in six
                      // years of seven.
                      RuleCase{"NegativeHour",
                               "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
                               120,
                               -60,
                               "-02",
                               "-01",
                               {3, 6, 5, 23, 0, 0, 0},
                               {10, 0, 5, 0, 0, 0, 0},
                               true},
                      // Saturday 2:00 after the fourth Thursday is the last Saturday in six
                      // years of seven (not when that Thursday is the 22nd).
                      RuleCase{"HoursBeyondTwoDays",
                               "EET-2EEST,M3.4.4/50,M10.4.4/50",
                               -120,
                               -60,
                               "EET",
                               "EEST",
                               {3, 6, 5, 2, 0, 0, 0},
                               {10, 6, 5, 2, 0, 0, 0},
                               true},
                      // Friday 2:00 after the fourth Thursday is the fourth Friday but when
                      // that Thursday is the 28th.
                      RuleCase{"HoursBeyondOneDay",
                               "IST-2IDT,M3.4.4/26,M10.5.0",
                               -120,
                               -60,
                               "IST",
                               "IDT",
                               {3, 5, 4, 2, 0, 0, 0},
                               {10, 0, 5, 2, 0, 0, 0},
                               true},
                      // 49 hours before the first Sunday is the first Thursday, 23:00, in
                      // four years of seven.
                      RuleCase{"ShiftBackOverDays",
                               "XST3XDT,M4.1.0/-49,M10.5.0",
                               180,
                               -60,
                               "XST",
                               "XDT",
                               {4, 4, 1, 23, 0, 0, 0},
                               {10, 0, 5, 2, 0, 0, 0},
                               true},
                      // A shift that always leaves the month: the day the rule gives in the
                      // reference year (first Sunday of April 2023 is the 2nd; 167 hours
                      // before is Sunday 26 March, 1:00).
                      RuleCase{"ShiftLeavesTheMonth",
                               "XST3XDT,M4.1.0/-167,M10.5.0",
                               180,
                               -60,
                               "XST",
                               "XDT",
                               {3, 0, 4, 1, 0, 0, 0},
                               {10, 0, 5, 2, 0, 0, 0},
                               true},
                      // J60 is 1 March (a Wednesday in 2023), J300 27 October (a Friday);
                      // zero-based 59 and 299 are the same days in 2023.
                      RuleCase{"Julian",
                               "XST3XDT,J60,J300/1",
                               180,
                               -60,
                               "XST",
                               "XDT",
                               {3, 3, 1, 2, 0, 0, 0},
                               {10, 5, 4, 1, 0, 0, 0},
                               true},
                      RuleCase{"ZeroBasedDay",
                               "XST3XDT,59/3,299",
                               180,
                               -60,
                               "XST",
                               "XDT",
                               {3, 3, 1, 3, 0, 0, 0},
                               {10, 5, 4, 2, 0, 0, 0},
                               true}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// Most entries break one limit each: a name of two letters, no offset, an offset of 25 hours, a
// missing second date, month 13, week 6, weekday 7, or hour 168 where -167 is still accepted
// above. J days count from 1, so J0 is out, while plain days count from 0 and end at 365, so 366
// is out. A zone name is no rule either, which leaves it free to be looked up as a file.
TEST(TimeZoneRuleTest, RefusesWhatIsNoRule) {
  const char* rules[] = {"",
                         "AB1",
                         "CET",
                         "CET-25",
                         "CET-1CEST,",
                         "CET-1CEST,M3.5.0",
                         "CET-1CEST,M13.1.0,M10.5.0",
                         "CET-1CEST,M3.6.0,M10.5.0",
                         "CET-1CEST,M3.5.7,M10.5.0",
                         "CET-1CEST,M3.5.0,M10.5.0/168",
                         "CET-1CEST,J0,J365",
                         "CET-1CEST,366,1",
                         "CET-1CEST,M3.5.0,M10.5.0x",
                         "<+01-1",
                         "Europe/Berlin"};
  // The marker value shows that a refused rule leaves the caller's snapshot untouched. It is set
  // once and read after the last call, so a write by any of the refusals would show.
  TimeZoneSnapshot zone{};
  zone.info.Bias = 12345;
  for (const char* rule : rules) {
    EXPECT_FALSE(zulplatform::TimeZoneFromRule(rule, &zone, nullptr)) << rule;
  }
  EXPECT_FALSE(zulplatform::TimeZoneFromRule(nullptr, &zone, nullptr));
  EXPECT_EQ(zone.info.Bias, 12345);
}

// Both hemispheres are needed: the Sydney rule starts daylight time in October and ends it in
// April, so its period runs across the new year. A plain start <= now < end comparison would pass
// for Berlin and fail here.
TEST(TimeZoneRuleTest, ResultFollowsTheSystemTime) {
  TimeZoneSnapshot zone{};
  {
    test_support::TestClock clock(1, FileTimeOf(2024, 7, 1));
    ASSERT_TRUE(zulplatform::TimeZoneFromRule("AEST-10AEDT,M10.1.0,M4.1.0/3", &zone, nullptr));
    EXPECT_EQ(zone.result, TIME_ZONE_ID_STANDARD);
    ASSERT_TRUE(zulplatform::TimeZoneFromRule("CET-1CEST,M3.5.0,M10.5.0/3", &zone, nullptr));
    EXPECT_EQ(zone.result, TIME_ZONE_ID_DAYLIGHT);
  }
  // The July clock lives in its own block so that it is gone before this one is installed.
  test_support::TestClock clock(1, FileTimeOf(2024, 1, 15));
  ASSERT_TRUE(zulplatform::TimeZoneFromRule("AEST-10AEDT,M10.1.0,M4.1.0/3", &zone, nullptr));
  EXPECT_EQ(zone.result, TIME_ZONE_ID_DAYLIGHT);
  ASSERT_TRUE(zulplatform::TimeZoneFromRule("CET-1CEST,M3.5.0,M10.5.0/3", &zone, nullptr));
  EXPECT_EQ(zone.result, TIME_ZONE_ID_STANDARD);
}

// Compares the rule text literally, so it depends on the zone files installed on the machine. A
// change of law in one of these zones would change the expected string.
TEST(ZoneFileRuleTest, ReadsTheRuleAtTheEndOfSystemZoneFiles) {
  const std::pair<const char*, const char*> zones[] = {
      {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"},
      {"Asia/Kolkata", "IST-5:30"},
      {"UTC", "UTC0"},
      {"Australia/Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3"}};
  for (const auto& zone : zones) {
    std::string rule;
    ASSERT_TRUE(zulplatform::ReadZoneFileRule((kZoneDirectory + zone.first).c_str(), &rule))
        << zone.first << " (is the tzdata package installed?)";
    EXPECT_EQ(rule, zone.second);
  }
}

// Gives each test one temporary file whose content Write replaces, so malformed zone files can be
// built byte by byte.
class ZoneFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal. The descriptor is closed at once because Write opens the file again
    // by name.
    char name[] = "/tmp/zone_file_testXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  void Write(const std::string& bytes) {
    // Mode "wb" cuts the file to nothing first, so a shorter case in a loop keeps no tail from a
    // longer one. It also keeps the zero bytes as they are.
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  // A header of the given version with one type and four name bytes.
  static std::string Header(char version) {
    std::string h = "TZif";
    h += version;
    h += std::string(15, '\0');
    // Six big-endian counts of four bytes each, of which only the last two are not zero: 1 type
    // and 4 name bytes. With the 20 bytes before them the header is 44 bytes long.
    const unsigned char counts[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4};
    h.append(reinterpret_cast<const char*>(counts), sizeof counts);
    return h;
  }
  // Has to match the counts in Header: six bytes for the one type, then four name bytes including
  // the terminator. With no transitions there are no time values, whose width differs between the
  // two blocks of a file, so the same bytes serve for both.
  static std::string Data() { return std::string(6, '\0') + "UTC" + '\0'; }

  std::string path_;
};

TEST_F(ZoneFileTest, ReadsTheFooterOfVersionTwoAndLater) {
  // From version 2 on, a file holds a first block, a second header with its block, and then the
  // rule between two newlines. The reader reaches the rule only if it steps over both blocks by
  // their counts.
  Write(Header('2') + Data() + Header('2') + Data() + "\nXST3XDT,M3.2.0,M11.1.0\n");
  std::string rule;
  ASSERT_TRUE(zulplatform::ReadZoneFileRule(path_.c_str(), &rule));
  EXPECT_EQ(rule, "XST3XDT,M3.2.0,M11.1.0");
}

TEST_F(ZoneFileTest, RefusesFilesWithoutAFooter) {
  const std::string files[] = {
      Header('\0') + Data(),                                   // version 1: no footer
      Header('2') + Data() + Header('2') + Data() + "\nUTC0",  // unterminated footer
      Header('2') + Data() + Header('2') + Data(),             // cut before the footer
      Header('2') + Data() + "junk",                           // no second header
      "not a zone file at all, but long enough for a header........",
      ""};
  for (const std::string& file : files) {
    Write(file);
    // A failed read must not clear or partly fill the caller's string, which matters most for the
    // unterminated footer, where some rule text has already been seen.
    std::string rule = "kept";
    EXPECT_FALSE(zulplatform::ReadZoneFileRule(path_.c_str(), &rule));
    EXPECT_EQ(rule, "kept");
  }
  std::string rule;
  EXPECT_FALSE(zulplatform::ReadZoneFileRule("/nonexistent/zone", &rule));
  EXPECT_FALSE(zulplatform::ReadZoneFileRule(nullptr, &rule));
}

using test_support::ScopedTz;

struct TzCase {
  const char* name;
  const char* tz;
  LONG bias;
  const char* standardName;
  DWORD result;  // at 2024-07-01
};

class TzVariableTest : public ::testing::TestWithParam<TzCase> {};

// Goes through GetTimeZoneInformation instead of the parser, so it covers the whole path from the
// variable, through a zone file where one is named, to the reported fields.
TEST_P(TzVariableTest, SelectsTheZone) {
  const TzCase& c = GetParam();
  test_support::TestClock clock(1, FileTimeOf(2024, 7, 1));
  ScopedTz tz(c.tz);
  TIME_ZONE_INFORMATION info{};
  EXPECT_EQ(GetTimeZoneInformation(&info), c.result);
  EXPECT_EQ(info.Bias, c.bias);
  EXPECT_EQ(Narrow(info.StandardName), c.standardName);
}

// The first and last cases differ only by the colon: without it the text is parsed as a rule, with
// it the text is taken as a file name, which does not exist, so UTC is reported. Kolkata yields
// UNKNOWN because its rule has no daylight part, and Sydney yields STANDARD because July is winter
// there.
INSTANTIATE_TEST_SUITE_P(
    Values, TzVariableTest,
    ::testing::Values(TzCase{"Rule", "EST5EDT,M3.2.0,M11.1.0", 300, "EST", TIME_ZONE_ID_DAYLIGHT},
                      TzCase{"ZoneName", "Asia/Kolkata", -330, "IST", TIME_ZONE_ID_UNKNOWN},
                      TzCase{"ColonZoneName", ":Europe/Berlin", -60, "CET", TIME_ZONE_ID_DAYLIGHT},
                      TzCase{"AbsolutePath", "/usr/share/zoneinfo/Australia/Sydney", -600, "AEST",
                             TIME_ZONE_ID_STANDARD},
                      TzCase{"EmptyIsUtc", "", 0, "UTC", TIME_ZONE_ID_UNKNOWN},
                      TzCase{"UnknownNameIsUtc", "Nowhere/Nothing", 0, "UTC", TIME_ZONE_ID_UNKNOWN},
                      TzCase{"ColonRuleIsAFileName", ":EST5EDT,M3.2.0,M11.1.0", 0, "UTC",
                             TIME_ZONE_ID_UNKNOWN}),
    [](const ::testing::TestParamInfo<TzCase>& info) { return info.param.name; });

// The variable changes between two calls in one process, so a zone remembered from the first call
// without checking TZ again would still report -60.
TEST(TzVariableTest, FollowsChangesOfTheVariable) {
  TIME_ZONE_INFORMATION info{};
  ScopedTz berlin("Europe/Berlin");
  GetTimeZoneInformation(&info);
  EXPECT_EQ(info.Bias, -60);
  ScopedTz newYork("America/New_York");
  GetTimeZoneInformation(&info);
  EXPECT_EQ(info.Bias, 300);
}

TEST(TimeZoneOverrideTest, WinsOverTzAndNests) {
  ScopedTz tz("Asia/Kolkata");
  TIME_ZONE_INFORMATION info{};
  {
    test_support::TestTimeZone outer("EST5EDT");
    {
      TIME_ZONE_INFORMATION failing{};
      // This form sets the return value directly, which makes GetTimeZoneInformation report
      // failure as callers would see it.
      test_support::TestTimeZone inner(TIME_ZONE_ID_INVALID, failing);
      EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_INVALID);
    }
    // No clock is pinned, so the outer zone may be in standard or daylight time on the day of the
    // run. Only failure can be ruled out, and Bias is 300 in both seasons.
    EXPECT_NE(GetTimeZoneInformation(&info), TIME_ZONE_ID_INVALID);
    EXPECT_EQ(info.Bias, 300);
  }
  // With both overrides gone the TZ value shows through again: Kolkata at -330.
  EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(info.Bias, -330);
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}

// The sink is a plain function without a context argument, so the collected notes need storage
// that CollectNote can reach by itself.
std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}
void CollectNote(const char* text) { Notes().push_back(text); }

TEST(TimeZoneNoteTest, AnApproximatedZoneIsNotedOnce) {
  // The list outlives the test, so it is emptied for runs that repeat tests in one process.
  Notes().clear();
  const auto previous = zulplatform::SetTimeZoneNoteSink(&CollectNote);
  TIME_ZONE_INFORMATION info{};
  {
    ScopedTz tz("<-04>4<-03>,M9.1.6/24,M4.1.6/24");
    GetTimeZoneInformation(&info);
    GetTimeZoneInformation(&info);
    ASSERT_EQ(Notes().size(), 1u);
    EXPECT_NE(Notes()[0].find("<-04>4<-03>,M9.1.6/24,M4.1.6/24"), std::string::npos);
  }
  {
    // This rule converts exactly, so the count has to stay at 1: a change of zone alone gives no
    // note.
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    GetTimeZoneInformation(&info);
    EXPECT_EQ(Notes().size(), 1u);
  }
  {
    // A second zone that is only approximated gets its own note, so the once-only rule holds per
    // zone and not for the whole process.
    ScopedTz tz("XST3XDT,J60,J300");
    GetTimeZoneInformation(&info);
    EXPECT_EQ(Notes().size(), 2u);
  }
  zulplatform::SetTimeZoneNoteSink(previous);
}

// Readers on several threads see one whole zone or the other while a test
// swaps overrides.
TEST(TimeZoneOverrideTest, ReadersSeeWholeZonesWhileOverridesChange) {
  // Both snapshots are complete before a reader starts and are not modified afterwards, so a mixed
  // result can only come from the swapping of the override.
  TimeZoneSnapshot east{};
  TimeZoneSnapshot west{};
  ASSERT_TRUE(zulplatform::TimeZoneFromRule("AEST-10AEDT,M10.1.0,M4.1.0/3", &east, nullptr));
  ASSERT_TRUE(zulplatform::TimeZoneFromRule("EST5EDT,M3.2.0,M11.1.0", &west, nullptr));
  // Puts a known zone in force before the first swap. Readers may therefore see three zones: this
  // one, east or west.
  test_support::TestTimeZone pinned("UTC0");
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      // The fixed limit ends a reader even if stop is set late, and stop ends it early once the
      // swaps are done.
      for (int n = 0; n < 20000 && !stop.load(); ++n) {
        TIME_ZONE_INFORMATION info{};
        GetTimeZoneInformation(&info);
        // Bias and the daylight month are tied together per zone, so a mixture stands out: -600
        // with month 3 would be the bias of east with the dates of west.
        const bool whole = (info.Bias == 0 && info.DaylightDate.wMonth == 0) ||
                           (info.Bias == -600 && info.DaylightDate.wMonth == 10) ||
                           (info.Bias == 300 && info.DaylightDate.wMonth == 3);
        if (!whole) ++torn;
      }
    });
  }
  // Even n installs west and odd n east, so every step really changes the zone.
  for (int n = 0; n < 2000; ++n) zulplatform::SetTimeZoneOverride(n % 2 ? &east : &west, nullptr);
  stop = true;
  // The readers use stop and torn by reference, so they have to end before the count is read and
  // before these locals go away.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
