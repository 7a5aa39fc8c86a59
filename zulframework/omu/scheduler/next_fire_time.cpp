/*
 * Works out when a schedule fires next from now, the last delivery and the scheduler's start.
 * NextFireTime picks the routine for the held kind, which gives up if the end bound has passed and
 * otherwise derives a candidate time. With the flag tested by FromLastDelivery, FromCandidate fits
 * that candidate into the conditions; without it the routine steps or checks the candidate against
 * them itself. errNotFound means that no further time exists, errAlreadyDone that an on-start
 * schedule has had its turn in this run, and sFalse that the kind has no calculation and next is
 * untouched.
 */
#include "omu/scheduler/next_fire_time.h"

#include <algorithm>
#include <atomic>

#include "calendar_fields.h"
#include "omu/result_codes.h"
#include "schedule_window.h"

namespace omu {
namespace scheduler {
namespace detail {
namespace {

bool IsLocal(const ScheduleBase& s) noexcept { return s.timeType == 0; }

// The next point of the grid A + n * P seconds after the reference R, keeping
// R's part below a second; A + P when A lies ahead of now or R is not set.
uint64 NextGridPoint(uint64 anchor, uint64 periodSeconds, uint64 reference, uint64 now) noexcept {
  // With the anchor at 0 s, a period of 60 and the reference at 130.5 s, elapsed is 130 and
  // remainder 10, so the result is 130.5 + 50 = 180.5 s. A reference exactly on the grid has
  // remainder 0 and moves on by a whole period, so the same point is not returned again.
  if (anchor <= now && reference != kNotSet) {
    // Signed, because a last delivery can precede the anchor: 10 s before it with a period of 60,
    // the remainder is -10 and the result lies 70 s later, at anchor + 60 s. The period must not
    // be 0; the entry points of both callers check that.
    const int64 elapsed = static_cast<int64>(reference - anchor) / static_cast<int64>(kTicksPerSecond);
    const int64 remainder = elapsed % static_cast<int64>(periodSeconds);
    return reference + static_cast<uint64>(static_cast<int64>(periodSeconds) - remainder) * kTicksPerSecond;
  }
  return anchor + periodSeconds * kTicksPerSecond;
}

uint64 GridAnchor(const ScheduleBase& s, const FireTimeInputs& in) noexcept {
  const ScheduleConditions& c = s.conditions;
  // A start bound of 0 counts as unset. The grid then hangs on the scheduler's start, so its phase
  // depends on when that was.
  return c.HasConditions() && c.scheduleFrom.GetValue() != 0 ? c.scheduleFrom.GetValue() : in.start;
}

uint64 BaseTimeSeconds(const SecondsSchedule& s, const FireTimeInputs& in, uint64 reference) noexcept {
  return NextGridPoint(GridAnchor(s, in), s.periodInSeconds, reference, in.now);
}

uint64 BaseTimeDaily(const DailySchedule& s, const FireTimeInputs& in, uint64 reference) noexcept {
  const uint64 anchor = TruncateToDay(GridAnchor(s, in));
  // Widened first, because a 32-bit day count times 86400 wraps from 49711 days on. The grid runs
  // over day starts and the time of day is added afterwards: with a period of 1 and now at 10:00
  // on day 2, the grid gives the start of day 3, and a timeOfDay of 43200 makes it 12:00 on day 3.
  return NextGridPoint(anchor, uint64{s.periodInDays} * 86400, reference, in.now) +
         uint64{s.timeOfDay} * kTicksPerSecond;
}

result_t BaseTimeByDays(const ScheduleBase& s, uint32 timeOfDay, uint32 kindWeekMask, uint32 kindMonthMask,
                        const FireTimeInputs& in, uint64 reference, uint64& k) {
  // An unset last delivery falls back to now. A start bound still ahead lifts the search to the
  // beginning of its day, so that day's own time of day remains a candidate.
  uint64 p0 = reference != kNotSet ? reference : in.now;
  const ScheduleConditions& c = s.conditions;
  if (c.HasConditions() && c.scheduleFrom.GetValue() != 0)
    p0 = std::max(p0, TruncateToDay(c.scheduleFrom.GetValue()));
  const bool local = IsLocal(s);
  // For example, 34200 splits into 9, 30 and 0, that is 09:30:00.
  const uint32 h = timeOfDay / 3600, m = timeOfDay / 60 % 60, sec = timeOfDay % 60;
  const CalendarFields f = FieldsOf(p0, local);
  // Strictly less: a search that begins in the scheduled second itself moves on to another day
  // instead of giving the same moment again.
  if (f.Allowed(kindMonthMask, kindWeekMask) && f.TimeOfDay() < timeOfDay) {
    k = MakeUtcTime(f.year, f.month, f.day, h, m, sec, local);
    return sOk;
  }
  DayIterator days(f);
  if (!days.Advance(kindMonthMask, kindWeekMask)) return errNotFound;
  k = MakeUtcTime(days.year(), days.month(), days.day(), h, m, sec, local);
  return sOk;
}

result_t BaseTimeExact(const ExactTimeSchedule& s, const FireTimeInputs& in, uint64& k) noexcept {
  const uint64 exact = s.exactTime.GetValue();
  // An exact time is delivered once; a delivery at or after it leaves nothing more to fire.
  if (in.last != kNotSet && exact <= in.last) return errNotFound;
  k = exact;
  return sOk;
}

bool BoundExpired(const ScheduleBase& s, const FireTimeInputs& in) noexcept {
  const ScheduleConditions& c = s.conditions;
  // The end bound itself is already outside, so scheduleTo equal to now counts as expired.
  // NextFireTimeExact treats its upper bound the same way.
  return c.HasConditions() && c.scheduleTo.GetValue() != 0 && c.scheduleTo.GetValue() <= in.now;
}

// The flag-0x1 path with its candidate k: without conditions k itself,
// otherwise the window at or after the later of k and now.
result_t FromCandidate(const ScheduleBase& s, bool dayBounds, const FireTimeInputs& in, uint64 k, uint64& next) {
  if (!s.conditions.HasConditions()) {
    next = k;
    return sOk;
  }
  // A missed candidate is lifted to now: k at 10:00 and now at 10:20 give 10:20 when a window
  // covers it, otherwise the start of the window found. Without conditions a past k was returned
  // above as it is, and CollectFired takes it as due at once.
  k = std::max(k, in.now);
  uint64 start = 0, end = 0;
  if (!FindWindow(s.conditions, dayBounds, IsLocal(s), k, start, end)) return errNotFound;
  next = std::max(k, start);
  return sOk;
}

bool FromLastDelivery(const ScheduleBase& s) noexcept { return (s.flags & kFlagFromLastDelivery) != 0; }

result_t ByDays(const ScheduleBase& s, uint32 timeOfDay, uint32 kindWeekMask, uint32 kindMonthMask,
                const FireTimeInputs& in, uint64& next) {
  if (BoundExpired(s, in)) return errNotFound;
  uint64 k = 0;
  if (FromLastDelivery(s)) {
    const result_t found = BaseTimeByDays(s, timeOfDay, kindWeekMask, kindMonthMask, in, in.last, k);
    if (found != sOk) return found;
    return FromCandidate(s, true, in, k, next);
  }
  // If the conditions and the schedule share no week day or no month day, no date can satisfy
  // both, so the search is not started.
  if (s.conditions.HasConditions() &&
      ((s.conditions.weekDays & kindWeekMask) == 0 || (s.conditions.monthDays & kindMonthMask) == 0))
    return errNotFound;
  const result_t found = BaseTimeByDays(s, timeOfDay, kindWeekMask, kindMonthMask, in, in.now, k);
  if (found != sOk) return found;
  if (!s.conditions.HasConditions()) {
    next = k;
    return sOk;
  }
  return StepByDays(s.conditions, IsLocal(s), k, kindWeekMask, kindMonthMask, next);
}

}  // namespace

result_t NextFireTimeSeconds(const SecondsSchedule& s, const FireTimeInputs& in, uint64& next) {
  // The zero test has to come before BaseTimeSeconds, which takes a remainder by the period.
  if (s.periodInSeconds == 0 || BoundExpired(s, in)) return errNotFound;
  if (FromLastDelivery(s)) return FromCandidate(s, false, in, BaseTimeSeconds(s, in, in.last), next);
  const uint64 k = BaseTimeSeconds(s, in, in.now);
  if (!s.conditions.HasConditions()) {
    next = k;
    return sOk;
  }
  return StepByPeriod(s.conditions, false, IsLocal(s), in.now, k, s.periodInSeconds, next);
}

result_t NextFireTimeDaily(const DailySchedule& s, const FireTimeInputs& in, uint64& next) {
  if (s.periodInDays == 0 || BoundExpired(s, in)) return errNotFound;
  if (FromLastDelivery(s)) return FromCandidate(s, true, in, BaseTimeDaily(s, in, in.last), next);
  const uint64 k = BaseTimeDaily(s, in, in.now);
  if (!s.conditions.HasConditions()) {
    next = k;
    return sOk;
  }
  return StepByPeriod(s.conditions, true, IsLocal(s), in.now, k, uint64{s.periodInDays} * 86400, next);
}

result_t NextFireTimeWeekly(const WeeklySchedule& s, const FireTimeInputs& in, uint64& next) {
  // The full month mask leaves the week days as the schedule's own restriction; the monthly kind
  // does the reverse.
  return ByDays(s, s.timeOfDay, s.weekDays, kEveryMonthDay, in, next);
}

result_t NextFireTimeMonthly(const MonthlySchedule& s, const FireTimeInputs& in, uint64& next) {
  return ByDays(s, s.timeOfDay, kEveryWeekDay, s.monthDays, in, next);
}

result_t NextFireTimeExact(const ExactTimeSchedule& s, const FireTimeInputs& in, uint64& next) {
  if (BoundExpired(s, in)) return errNotFound;
  uint64 k = 0;
  if (FromLastDelivery(s)) {
    const result_t found = BaseTimeExact(s, in, k);
    if (found != sOk) return found;
    return FromCandidate(s, false, in, k, next);
  }
  const ScheduleConditions& c = s.conditions;
  // Without conditions an undelivered exact time is returned even when it has passed, so it fires
  // late. With conditions the test of now below gives it up instead.
  if (!c.HasConditions()) return BaseTimeExact(s, in, next);
  const uint64 exact = s.exactTime.GetValue();
  if (in.now > exact) return errNotFound;
  const Bounds b = GetBounds(c, false);
  if ((b.lower && exact < b.lower) || (b.upper && exact >= b.upper)) return errNotFound;
  if (!IsInDailyWindow(c, IsLocal(s), exact)) return errNotFound;
  next = exact;
  return sOk;
}

result_t NextFireTimeOnStart(const OnStartSchedule& s, const FireTimeInputs& in, uint64& next) {
  if (BoundExpired(s, in)) return errNotFound;
  const uint64 t0 = in.start + uint64{s.delayInSeconds} * kTicksPerSecond;
  // A start at 100 s and a delay of 30 give t0 = 130: a last delivery at 90 is from before this
  // start and does not count, one at 131 does. The separate code makes RecalcNextFireTime rest the
  // row temporarily instead of disabling or deleting it.
  if (in.last != kNotSet && in.last >= t0) return errAlreadyDone;
  if (FromLastDelivery(s)) return FromCandidate(s, false, in, t0, next);
  if (!s.conditions.HasConditions()) {
    next = t0;
    return sOk;
  }
  uint64 start = 0, end = 0;
  if (!FindWindow(s.conditions, false, IsLocal(s), t0, start, end)) return errNotFound;
  next = std::max(t0, start);
  return sOk;
}

result_t NextFireTime(const omu::detail::AnyDescrPtrBase& schedule, const FireTimeInputs& in, uint64& next) {
  const void* object = schedule.get_object();
  // The casts from void* hold only because the id names the exact type of the object. A new kind
  // needs a case here, or it ends in default as a plain ScheduleBase does.
  switch (HeldScheduleId(schedule)) {
    case SecondsSchedule::serObjId:
      return NextFireTimeSeconds(*static_cast<const SecondsSchedule*>(object), in, next);
    case DailySchedule::serObjId:
      return NextFireTimeDaily(*static_cast<const DailySchedule*>(object), in, next);
    case WeeklySchedule::serObjId:
      return NextFireTimeWeekly(*static_cast<const WeeklySchedule*>(object), in, next);
    case MonthlySchedule::serObjId:
      return NextFireTimeMonthly(*static_cast<const MonthlySchedule*>(object), in, next);
    case ExactTimeSchedule::serObjId:
      return NextFireTimeExact(*static_cast<const ExactTimeSchedule*>(object), in, next);
    case OnStartSchedule::serObjId:
      return NextFireTimeOnStart(*static_cast<const OnStartSchedule*>(object), in, next);
    default:
      return sFalse;
  }
}

// Lets SetSchedule refuse such a schedule before it is stored. Kinds without a period give false.
bool HasZeroPeriod(const omu::detail::AnyDescrPtrBase& schedule) {
  switch (HeldScheduleId(schedule)) {
    case SecondsSchedule::serObjId:
      return static_cast<const SecondsSchedule*>(schedule.get_object())->periodInSeconds == 0;
    case DailySchedule::serObjId:
      return static_cast<const DailySchedule*>(schedule.get_object())->periodInDays == 0;
    default:
      return false;
  }
}

uint64 PostponementTicks(const ScheduleBase& s) {
  if (s.postponeTime == 0) return 0;
  uint64 milliseconds = s.postponeTime;
  // The factor runs from 0 to 32767, so both no delay and the full postponeTime can occur. 5000 ms
  // with a factor of 16384 gives 16384 * 5000 / 32767 = 2500 ms; the product is formed in 64 bits
  // so that it cannot overflow.
  if (s.flags & kFlagRandomPostpone)
    milliseconds = static_cast<uint64>(RuntimeRand()) * s.postponeTime / 32767;
  return milliseconds * 10000;
}

int RuntimeRand() noexcept {
  static std::atomic<uint32> state{1};
  uint32 current = state.load(std::memory_order_relaxed);
  uint32 next;
  // A failed exchange reloads current, so next is worked out afresh and two threads do not use up
  // the same step. Relaxed order is enough because no other data is published through state. From
  // the initial 1 the first step gives 2745024, and shifting that by 16 returns 41.
  do {
    next = current * 214013u + 2531011u;
  } while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
