// Next fire time of a schedule: pure computations on one schedule at a time
// (the table's lock is held by the caller). Times are raw omu::datetime_t
// values (100-ns units since 1601-01-01 UTC); kNotSet is all ones.
//
// Each NextFireTime* gives 0 with *next set, errNotFound (0x8000004c: no next
// time) or errAlreadyDone (0x80000067: no next time until the scheduler starts
// again). Calendar fields are local when the schedule's timeType is 0, UTC
// otherwise; the local zone is the process's (GetTimeZoneInformation).
#pragma once

#include "omu/scheduler/schedule_records.h"

namespace omu {
namespace scheduler {
namespace detail {

constexpr uint64 kNotSet = ~uint64{0};
constexpr uint64 kTicksPerSecond = 10000000;
constexpr uint64 kTicksPerDay = 86400 * kTicksPerSecond;

// The clock readings of one computation.
struct FireTimeInputs {
  uint64 now;    // current UTC time
  uint64 last;   // last delivery, or kNotSet
  uint64 start;  // the table's start time
};

result_t NextFireTimeSeconds(const SecondsSchedule& s, const FireTimeInputs& in, uint64& next);
result_t NextFireTimeDaily(const DailySchedule& s, const FireTimeInputs& in, uint64& next);
result_t NextFireTimeWeekly(const WeeklySchedule& s, const FireTimeInputs& in, uint64& next);
result_t NextFireTimeMonthly(const MonthlySchedule& s, const FireTimeInputs& in, uint64& next);
result_t NextFireTimeExact(const ExactTimeSchedule& s, const FireTimeInputs& in, uint64& next);
result_t NextFireTimeOnStart(const OnStartSchedule& s, const FireTimeInputs& in, uint64& next);

// By the held kind; sFalse (nothing computed, *next untouched) for a held
// plain ScheduleBase or an unknown kind.
result_t NextFireTime(const omu::detail::AnyDescrPtrBase& schedule, const FireTimeInputs& in, uint64& next);

// The window test: 0 (t lies in a window; out = t), 1 (the next window opens
// later; out = its start) or 0x8000004a (no window at or after t).
result_t CheckConditions(uint64 t, const ScheduleConditions& conditions, bool localFields, uint64& out);

// True when the held schedule's period is 0 (a Seconds or Daily schedule that
// can never advance).
bool HasZeroPeriod(const omu::detail::AnyDescrPtrBase& schedule);

// The postponement of one fire time in 100-ns units: 0, postponeTime ms, or
// with kFlagRandomPostpone r * postponeTime / 32767 ms for r = RuntimeRand().
uint64 PostponementTicks(const ScheduleBase& s);

// The process-wide pseudo-random generator, 0..32767, never seeded here.
int RuntimeRand() noexcept;

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
