// Next fire time of every schedule kind, from explicit clock readings (now,
// last delivery, table start) and a pinned zone.
#include "omu/scheduler/next_fire_time.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "omu/alloc/alloc_std.h"
#include "omu/result_codes.h"
#include "support/test_time_zone.h"
#include "win32/system_time.h"

namespace {

using namespace omu;
using namespace omu::scheduler;
namespace nft = omu::scheduler::detail;
using nft::kNotSet;

// Times are counted in FILETIME ticks of 100 ns, so a second has 10,000,000 of them.
constexpr uint64 kSecond = 10000000;
constexpr uint64 kMinute = 60 * kSecond;
constexpr uint64 kHour = 60 * kMinute;
constexpr uint64 kDay = 24 * kHour;

// The 0 after the month fills the day of the week, which the conversion ignores. The two 32-bit
// halves of the result are joined into one tick count.
uint64 Utc(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME st{y, mo, 0, d, h, mi, s, ms};
  FILETIME ft{};
  SystemTimeToFileTime(&st, &ft);
  return (uint64{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// 2024-01-07 is a Sunday.
const uint64 kSunday = Utc(2024, 1, 7);

// POSIX zone rules count hours west of Greenwich, so 5 means UTC-5 and the -10 below means UTC+10.
// Daylight time runs from the second Sunday of March to the first Sunday of November. 04:00 on 9
// March 2025 is therefore at UTC-4 and 03:00 on 2 November at UTC-5, and both are 08:00 UTC.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// Daylight time starts on the first Sunday of October, 5 October in 2025. 20:00 on the evening
// before is still UTC+10, which is 10:00 UTC; the new offset would wrongly give 09:00.
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
// The change comes at 02:00 on the last Sunday of March. 01:30 on 30 March 2025 is still UTC+1,
// which is 00:30 UTC.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

template <class T>
ScheduleHolder Hold(const T& value) {
  return MakeSchedule<T>(AllocStd::Instance(), value);
}

// from and duration are seconds within the day, and a zero datetime_t leaves that bound open. The
// day masks keep their defaults, so cases that restrict days set them on the result.
ScheduleConditions Window(uint32 from, uint32 duration, datetime_t scheduleFrom = datetime_t(0, 0),
                          datetime_t scheduleTo = datetime_t(0, 0)) {
  ScheduleConditions c;
  c.from = from;
  c.duration = duration;
  c.scheduleFrom = scheduleFrom;
  c.scheduleTo = scheduleTo;
  return c;
}

SecondsSchedule Seconds(uint32 period, uint32 flags = 0, ScheduleConditions c = {}) {
  SecondsSchedule s;
  s.periodInSeconds = period;
  s.flags = flags;
  s.conditions = c;
  s.timeType = 1;
  return s;
}

DailySchedule Daily(uint32 days, uint32 timeOfDay, ScheduleConditions c = {}) {
  DailySchedule s;
  s.periodInDays = days;
  s.timeOfDay = timeOfDay;
  s.conditions = c;
  s.timeType = 1;
  return s;
}

// Bit 0 of the mask is Monday and bit 6 is Sunday: 0x41 allows Sunday and Monday, 0x20 only
// Saturday. The local time cases pass timeType 0.
WeeklySchedule Weekly(uint8 days, uint32 timeOfDay, uint32 timeType = 1, ScheduleConditions c = {}) {
  WeeklySchedule s;
  s.weekDays = days;
  s.timeOfDay = timeOfDay;
  s.timeType = timeType;
  s.conditions = c;
  return s;
}

// Bit 0 stands for the first of the month, so 0x4000, bit 14, is the 15th. From 7 January the mask
// 0x1 | 0x4000 leads to 15 January.
MonthlySchedule Monthly(uint32 days, uint32 timeOfDay) {
  MonthlySchedule s;
  s.monthDays = days;
  s.timeOfDay = timeOfDay;
  s.timeType = 1;
  return s;
}

// Leaving c at its default matters: a time that passed undelivered still falls due without
// conditions, but is not found once even a full-day window is given.
ExactTimeSchedule Exact(uint64 at, ScheduleConditions c = {}) {
  ExactTimeSchedule s;
  s.exactTime = datetime_t::FromValue(at);
  s.conditions = c;
  s.timeType = 1;
  return s;
}

OnStartSchedule OnStart(uint32 delay, uint32 flags = 0) {
  OnStartSchedule s;
  s.delayInSeconds = delay;
  s.flags = flags;
  return s;
}

struct Case {
  const char* name;
  const char* zone;
  // A function rather than a value, so that the schedule is built after the case's zone has been
  // set.
  std::function<ScheduleHolder()> schedule;
  uint64 start;
  uint64 now;
  // kNotSet when nothing has been delivered yet.
  uint64 last;
  result_t outcome;
  // Compared only when the outcome is sOk; the other rows hold 0.
  uint64 next;
};

TEST(NextFireTime, EveryKindFromTheClockReadings) {
  const uint64 ten = kSunday + 10 * kHour;
  // The last second of a day, 24 * 3600 - 1, used as the duration of a window that does not
  // restrict the time of day.
  const uint64 fullDay = 86399;
  // Runs of a seconds schedule lie on a grid from the table start. With start 10:00:00, period 60
  // and now 10:07:30, the next run is 10:08:00 even if the last delivery was at 10:01:00. With
  // kFlagFromLastDelivery it is 10:02:00, already past. A fraction of a second in now is carried
  // along: 10:01:00.2 gives 10:02:00.2. The daily grid also starts a full period on, so at 07:00
  // on the start day the first 08:00 run is tomorrow's.
  const Case cases[] = {
      {"seconds on the grid of the table start", "UTC0", [] { return Hold(Seconds(60)); }, ten,
       ten + 30 * kSecond, kNotSet, sOk, ten + kMinute},
      {"seconds keep the part below a second", "UTC0", [] { return Hold(Seconds(60)); }, ten,
       ten + kMinute + 2000000, kNotSet, sOk, ten + 2 * kMinute + 2000000},
      {"seconds from the last delivery fall due in the past", "UTC0",
       [] { return Hold(Seconds(60, kFlagFromLastDelivery)); }, ten, ten + 7 * kMinute + 30 * kSecond,
       ten + kMinute, sOk, ten + 2 * kMinute},
      {"seconds skip missed runs", "UTC0", [] { return Hold(Seconds(60)); }, ten,
       ten + 7 * kMinute + 30 * kSecond, ten + kMinute, sOk, ten + 8 * kMinute},
      {"seconds with period 0 have no next time", "UTC0", [] { return Hold(Seconds(0)); }, ten, ten, kNotSet,
       errNotFound, 0},
      {"seconds anchored at a future scheduleFrom", "UTC0",
       [=] { return Hold(Seconds(60, 0, Window(0, fullDay, datetime_t::FromValue(kSunday + 12 * kHour)))); },
       ten, ten, kNotSet, sOk, kSunday + 12 * kHour + kMinute},
      {"seconds after scheduleTo have no next time", "UTC0",
       [=] { return Hold(Seconds(60, 0, Window(0, fullDay, datetime_t(0, 0), datetime_t::FromValue(ten)))); },
       ten, ten, kNotSet, errNotFound, 0},
      {"seconds step into a window crossing midnight", "UTC0",
       [] { return Hold(Seconds(3600, 0, Window(22 * 3600, 4 * 3600))); }, kSunday, kSunday + 12 * kHour,
       kNotSet, sOk, kSunday + 22 * kHour},
      {"daily fires first on the next grid day", "UTC0", [] { return Hold(Daily(1, 8 * 3600)); },
       kSunday + 7 * kHour, kSunday + 7 * kHour + 5000000, kNotSet, sOk, kSunday + kDay + 8 * kHour + 5000000},
      {"daily anchored at the midnight of a future scheduleFrom", "UTC0",
       [=] {
         // scheduleFrom is Tuesday 9 January at 15:00. The grid starts at that day's midnight and
         // the first run comes one period later, on 10 January at 08:00.
         return Hold(Daily(1, 8 * 3600, Window(0, fullDay, datetime_t::FromValue(kSunday + 2 * kDay + 15 * kHour))));
       },
       ten, ten, kNotSet, sOk, kSunday + 3 * kDay + 8 * kHour},
      {"daily with period 0 has no next time", "UTC0", [] { return Hold(Daily(0, 0)); }, ten, ten, kNotSet,
       errNotFound, 0},
      {"weekly later the same day", "UTC0", [] { return Hold(Weekly(0x41, 9 * 3600)); }, ten,
       kSunday + 8 * kHour, kNotSet, sOk, kSunday + 9 * kHour},
      {"weekly at its time of day takes the next allowed day", "UTC0", [] { return Hold(Weekly(0x41, 9 * 3600)); },
       ten, kSunday + 9 * kHour, kNotSet, sOk, kSunday + kDay + 9 * kHour},
      {"weekly without days has no next time", "UTC0", [] { return Hold(Weekly(0, 9 * 3600)); }, ten, ten,
       kNotSet, errNotFound, 0},
      {"weekly sharing no day with its window has no next time", "UTC0",
       [=] {
         ScheduleConditions c = Window(0, fullDay);
         // Tuesday only, while the schedule allows Sunday and Monday. The two masks share no bit,
         // so no day can ever match.
         c.weekDays = 0x02;
         return Hold(Weekly(0x41, 9 * 3600, 1, c));
       },
       ten, ten, kNotSet, errNotFound, 0},
      {"weekly in local time", "CET-1", [] { return Hold(Weekly(0x40, 9 * 3600, 0)); }, ten,
       kSunday + 7 * kHour, kNotSet, sOk, kSunday + 8 * kHour},
      // Local times of day on the days of a daylight change, and just before one.
      {"weekly 04:00 after the spring change", kNewYork, [] { return Hold(Weekly(0x40, 4 * 3600, 0)); }, ten,
       Utc(2025, 3, 8, 12), kNotSet, sOk, Utc(2025, 3, 9, 8)},
      {"weekly 03:00 after the autumn change", kNewYork, [] { return Hold(Weekly(0x40, 3 * 3600, 0)); }, ten,
       Utc(2025, 11, 1, 12), kNotSet, sOk, Utc(2025, 11, 2, 8)},
      {"weekly 20:00 on the evening before the spring change", kSydney,
       [] { return Hold(Weekly(0x20, 20 * 3600, 0)); }, ten, Utc(2025, 10, 3, 12), kNotSet, sOk,
       Utc(2025, 10, 4, 10)},
      {"weekly 01:30 in the hour before the spring change", kBerlin, [] { return Hold(Weekly(0x40, 5400, 0)); },
       ten, Utc(2025, 3, 29, 12), kNotSet, sOk, Utc(2025, 3, 30, 0, 30)},
      {"weekly stepped by days into a window before the spring change", kSydney,
       [=] {
         ScheduleConditions c = Window(19 * 3600, 3 * 3600);
         // The schedule allows every day, but the window only Saturday. From Wednesday evening
         // local time the search passes Thursday and Friday and stops at Saturday 4 October,
         // 20:00, which lies inside the window from 19:00 to 22:00.
         c.weekDays = 0x20;
         return Hold(Weekly(0x7F, 20 * 3600, 0, c));
       },
       ten, Utc(2025, 10, 1, 12), kNotSet, sOk, Utc(2025, 10, 4, 10)},
      {"monthly on the next allowed day", "UTC0", [] { return Hold(Monthly(0x1 | 0x4000, 6 * 3600)); }, ten,
       kSunday, kNotSet, sOk, Utc(2024, 1, 15, 6)},
      {"monthly without days has no next time", "UTC0", [] { return Hold(Monthly(0, 6 * 3600)); }, ten, kSunday,
       kNotSet, errNotFound, 0},
      {"exact time already delivered", "UTC0", [=] { return Hold(Exact(ten)); }, ten, ten - kHour, ten,
       errNotFound, 0},
      {"exact time passed without delivery falls due", "UTC0", [=] { return Hold(Exact(ten)); }, ten,
       ten + kHour, kNotSet, sOk, ten},
      {"exact time passed with conditions", "UTC0", [=] { return Hold(Exact(ten, Window(0, fullDay))); }, ten,
       ten + kHour, kNotSet, errNotFound, 0},
      {"exact time outside its window", "UTC0", [=] { return Hold(Exact(ten, Window(0, 3600))); }, ten,
       ten - kHour, kNotSet, errNotFound, 0},
      {"on start after its delay", "UTC0", [] { return Hold(OnStart(30)); }, ten, ten, kNotSet, sOk,
       ten + 30 * kSecond},
      {"on start already delivered in this run", "UTC0", [] { return Hold(OnStart(30)); }, ten, ten + kMinute,
       ten + 30 * kSecond, errAlreadyDone, 0},
      {"on start delivered before this run", "UTC0", [] { return Hold(OnStart(30)); }, ten, ten + kMinute,
       ten - kHour, sOk, ten + 30 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the schedule is built and the time computed, since local times of day depend on
    // it.
    test_support::TestTimeZone zone(c.zone);
    const ScheduleHolder schedule = c.schedule();
    uint64 next = 0;
    // The inputs are ordered now, last delivery, start, whereas the rows of the table list start
    // first. All three are plain uint64 values, so the compiler would not notice a swap.
    EXPECT_EQ(nft::NextFireTime(schedule, nft::FireTimeInputs{c.now, c.last, c.start}, next), c.outcome);
    if (c.outcome == sOk) {
      EXPECT_EQ(next, c.next);
    }
  }
}

TEST(NextFireTime, PlainBaseGetsNoComputation) {
  ScheduleBase base;
  const ScheduleHolder schedule = Hold(base);
  // A recognizable value, to show that sFalse leaves the output untouched.
  uint64 next = 1234;
  EXPECT_EQ(nft::NextFireTime(schedule, nft::FireTimeInputs{kSunday, kNotSet, kSunday}, next), sFalse);
  EXPECT_EQ(next, 1234u);
}

struct WindowCase {
  const char* name;
  uint64 t;
  bool local;
  result_t outcome;
  uint64 out;
};

// out is compared for every outcome here: with sOk it is the time asked about, with sFalse the
// moment the window next opens.
void ExpectWindows(const ScheduleConditions& c, std::initializer_list<WindowCase> cases) {
  for (const WindowCase& w : cases) {
    SCOPED_TRACE(w.name);
    uint64 out = 0;
    EXPECT_EQ(nft::CheckConditions(w.t, c, w.local, out), w.outcome);
    EXPECT_EQ(out, w.out);
  }
}

// Window 09:00-10:00 in the zone's local time, which is 08:00-09:00 UTC.
TEST(CheckConditions, UsesTheAskedTimeBasis) {
  // A fixed UTC+1 without daylight time. 08:30 UTC is 09:30 local and so inside the window, but
  // read as UTC it comes before 09:00, and the window then opens at 09:00 UTC.
  test_support::TestTimeZone zone("CET-1");
  const ScheduleConditions c = Window(9 * 3600, 3600);
  ExpectWindows(c, {
      {"local: inside", kSunday + 8 * kHour + 30 * kMinute, true, sOk, kSunday + 8 * kHour + 30 * kMinute},
      {"local: before", kSunday + 7 * kHour, true, sFalse, kSunday + 8 * kHour},
      {"utc: the same instant is before the UTC window", kSunday + 8 * kHour + 30 * kMinute, false, sFalse,
       kSunday + 9 * kHour},
      {"utc: inside", kSunday + 9 * kHour + 30 * kMinute, false, sOk, kSunday + 9 * kHour + 30 * kMinute},
  });
}

// Window 20:00-21:00 in Sydney on the evening before its spring change,
// still in standard time (10:00-11:00 UTC).
TEST(CheckConditions, LocalWindowBeforeADaylightChange) {
  test_support::TestTimeZone zone(kSydney);
  const ScheduleConditions c = Window(20 * 3600, 3600);
  ExpectWindows(c, {
      {"19:30 is before the window", Utc(2025, 10, 4, 9, 30), true, sFalse, Utc(2025, 10, 4, 10)},
      {"20:30 is inside", Utc(2025, 10, 4, 10, 30), true, sOk, Utc(2025, 10, 4, 10, 30)},
  });
}

TEST(CheckConditions, WindowCrossingMidnightAndBounds) {
  // 22:00 plus four hours ends at 02:00 the next day, so 23:00 is inside although the end is the
  // smaller time of day.
  const ScheduleConditions crossing = Window(22 * 3600, 4 * 3600);
  uint64 out = 0;
  EXPECT_EQ(nft::CheckConditions(kSunday + 23 * kHour, crossing, false, out), sOk);
  const ScheduleConditions ended =
      Window(0, 86399, datetime_t(0, 0), datetime_t::FromValue(kSunday + 12 * kHour));
  // The end bound is exclusive: a time equal to scheduleTo no longer matches.
  EXPECT_EQ(nft::CheckConditions(kSunday + 12 * kHour, ended, false, out), errNotMatched);
  ScheduleConditions noDays = Window(0, 3600);
  // Midnight lies inside the hour-long window, but with no day of the month allowed there is no
  // later opening to offer, hence errNotMatched and not sFalse.
  noDays.monthDays = 0;
  EXPECT_EQ(nft::CheckConditions(kSunday, noDays, false, out), errNotMatched);
  // Default conditions accept any such time, and the 5 ticks below a second come back unrounded.
  EXPECT_EQ(nft::CheckConditions(kSunday + 5, ScheduleConditions(), false, out), sOk);
  EXPECT_EQ(out, kSunday + 5);
}

TEST(Postponement, RandomPartStaysWithinThePostponeTime) {
  // postponeTime is in milliseconds, 10,000 ticks each. The largest value gives a product far
  // beyond 32 bits, so the multiplication has to be done in 64 bits.
  for (uint32 postpone : {1u, 999u, 60000u, 0xFFFFFFFFu}) {
    ScheduleBase s;
    s.postponeTime = postpone;
    EXPECT_EQ(nft::PostponementTicks(s), uint64{postpone} * 10000);
    s.flags = kFlagRandomPostpone;
    // The full postpone time is a permitted result, hence LE. The value is random, so it is drawn
    // many times.
    for (int i = 0; i < 200; ++i) EXPECT_LE(nft::PostponementTicks(s), uint64{postpone} * 10000);
  }
  // The random flag without a postpone time must still give exactly 0.
  ScheduleBase none;
  none.flags = kFlagRandomPostpone;
  EXPECT_EQ(nft::PostponementTicks(none), 0u);
}

TEST(Postponement, GeneratorCoversItsRange) {
  // Each starts at the opposite end of the range, so the first draw replaces both unless it is
  // itself an extreme.
  int low = 32767, high = 0;
  for (int i = 0; i < 20000; ++i) {
    const int r = nft::RuntimeRand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    low = std::min(low, r);
    high = std::max(high, r);
  }
  // Each check asks for a hit among the 100 outermost values, 0 to 99 and 32668 to 32767. An even
  // generator misses such a group in 20,000 draws with a chance of about e^-61, so a failure
  // points to a generator that does not reach its ends.
  EXPECT_LT(low, 100);
  EXPECT_GT(high, 32667);
}

}  // namespace
