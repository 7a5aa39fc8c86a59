/*
 * Finds the times at which a schedule's conditions let it run. Bounds come from the from and to
 * dates, and each allowed day has one window given by a start second and a duration. FindWindow
 * and CheckConditions look for the window itself, while StepByPeriod and StepByDays move a
 * candidate time forward until it lies in one.
 */
#include "schedule_window.h"

#include "omu/result_codes.h"
#include "omu/scheduler/next_fire_time.h"

namespace omu {
namespace scheduler {
namespace detail {
namespace {

// One day more than a leap year; it ends searches whose conditions never match.
constexpr uint64 k367Days = 367 * kTicksPerDay;

uint64 WindowStartOn(const ScheduleConditions& c, uint32 year, uint32 month, uint32 day, bool local) {
  // c.from is in seconds after midnight: 34200 becomes 9:30:00.
  return MakeUtcTime(year, month, day, c.from / 3600, c.from / 60 % 60, c.from % 60, local);
}

}  // namespace

Bounds GetBounds(const ScheduleConditions& c, bool dayBounds) noexcept {
  Bounds b;
  // Both bounds stay 0, so callers need no separate test for a schedule without conditions.
  if (!c.HasConditions()) return b;
  b.lower = c.scheduleFrom.GetValue();
  b.upper = c.scheduleTo.GetValue();
  if (dayBounds) {
    if (b.lower) b.lower = TruncateToDay(b.lower);
    if (b.upper) b.upper = TruncateToDay(b.upper);
  }
  return b;
}

// With bounds 100 and 200, the window 50 to 150 becomes 100 to 150, and 180 to 260 becomes 180 to
// 200; one starting at 200 is refused.
bool ClampToBounds(const Bounds& b, uint64& start, uint64& end) noexcept {
  if (b.lower && start < b.lower) {
    start = b.lower;
  } else if (b.upper && start >= b.upper) {
    return false;
  }
  if (b.lower && end < b.lower) return false;
  if (b.upper && end >= b.upper) end = b.upper;
  return true;
}

bool FindWindow(const ScheduleConditions& c, bool dayBounds, bool local, uint64 t0, uint64& start,
                uint64& end) {
  const Bounds b = GetBounds(c, dayBounds);
  uint64 t = t0;
  if (b.lower && t0 < b.lower) {
    t = b.lower;
  } else if (b.upper && t0 >= b.upper) {
    return false;
  }
  const uint64 duration = uint64{c.duration} * kTicksPerSecond;
  const CalendarFields f = FieldsOf(t, local);
  // Today's window counts while it has not ended, even if it has yet to open, so start may lie
  // before or after t. The sum is widened to 64 bits so that it cannot wrap.
  if (f.Allowed(c.monthDays, c.weekDays) && f.TimeOfDay() < uint64{c.from} + c.duration) {
    start = WindowStartOn(c, f.year, f.month, f.day, local);
    end = start + duration;
    if (ClampToBounds(b, start, end)) return true;
  }
  DayIterator days(f);
  // One further day is enough: t already reaches the lower bound, and if the upper bound excludes
  // this day, it excludes later ones too.
  if (!days.Advance(c.monthDays, c.weekDays)) return false;
  start = WindowStartOn(c, days.year(), days.month(), days.day(), local);
  end = start + duration;
  return ClampToBounds(b, start, end);
}

bool IsInDailyWindow(const ScheduleConditions& c, bool local, uint64 t) {
  const CalendarFields f = FieldsOf(t, local);
  const uint32 tod = f.TimeOfDay();
  // The end is exclusive: with from 32400 and duration 3600, 9:59:59 is inside and 10:00:00 is
  // not. A duration of 0 matches nothing.
  return f.Allowed(c.monthDays, c.weekDays) && tod >= c.from && uint64{tod} < uint64{c.from} + c.duration;
}

result_t StepByPeriod(const ScheduleConditions& c, bool dayBounds, bool local, uint64 now, uint64 k,
                      uint64 periodSeconds, uint64& next) {
  // Without a step the loop below would never end.
  if (periodSeconds == 0) return errNotFound;
  uint64 limit = now + k367Days;
  const Bounds b = GetBounds(c, dayBounds);
  if (b.upper && b.upper < limit) limit = b.upper;
  const uint64 step = periodSeconds * kTicksPerSecond;
  // Tries k itself first and then keeps to its grid: from 8:40 with a period of 25 minutes, a
  // window opening at 9:00 gives 9:05. The lower bound is not tested, so k must already respect
  // it.
  for (; k < limit; k += step) {
    if (IsInDailyWindow(c, local, k)) {
      next = k;
      return sOk;
    }
  }
  return errNotFound;
}

result_t StepByDays(const ScheduleConditions& c, bool local, uint64 k, uint32 kindWeekMask,
                    uint32 kindMonthMask, uint64& next) {
  uint64 limit = k + k367Days;
  const Bounds b = GetBounds(c, true);
  if (b.upper && b.upper < limit) limit = b.upper;
  while (k < limit) {
    // Only the conditions' masks are tested here; the kind's masks apply in Advance. The first k
    // must therefore lie on a day the kind allows.
    if (IsInDailyWindow(c, local, k)) {
      next = k;
      return sOk;
    }
    const CalendarFields f = FieldsOf(k, local);
    DayIterator days(f);
    if (!days.Advance(c.monthDays & kindMonthMask, c.weekDays & kindWeekMask)) return errNotFound;
    // Rebuilt from calendar fields instead of adding 24 hours, so a local time of day survives a
    // change of the clocks.
    k = MakeUtcTime(days.year(), days.month(), days.day(), f.hour, f.minute, f.second, local);
  }
  return errNotFound;
}

// On errNotMatched out is not written. Here the dates bound the window to the exact time, not to
// whole days.
result_t CheckConditions(uint64 t, const ScheduleConditions& conditions, bool localFields, uint64& out) {
  if (!conditions.HasConditions()) {
    out = t;
    return sOk;
  }
  const Bounds b = GetBounds(conditions, false);
  if (b.upper && b.upper <= t) return errNotMatched;
  uint64 start = 0;
  uint64 end = 0;
  if (!FindWindow(conditions, false, localFields, t, start, end)) return errNotMatched;
  if (t < start) {
    out = start;
    return sFalse;
  }
  out = t;
  return sOk;
}

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
