// The conditions window of a schedule: its bounds, the search for the window
// at or after a time, and the two ways of stepping a candidate into a window.
#pragma once

#include "calendar_fields.h"
#include "omu/scheduler/schedule_records.h"

namespace omu {
namespace scheduler {
namespace detail {

// Lower and upper bound (0: not set); only for a schedule with conditions.
struct Bounds {
  uint64 lower = 0;
  uint64 upper = 0;
};
Bounds GetBounds(const ScheduleConditions& c, bool dayBounds) noexcept;

// Clamps [start, end) to the bounds; false when nothing is left.
bool ClampToBounds(const Bounds& b, uint64& start, uint64& end) noexcept;

// The window at or after t0; false when there is none.
bool FindWindow(const ScheduleConditions& c, bool dayBounds, bool local, uint64 t0, uint64& start,
                uint64& end);

// t's day is allowed by the conditions' masks and its time of day lies in
// [from, from + duration).
bool IsInDailyWindow(const ScheduleConditions& c, bool local, uint64 t);

// Steps k by periodSeconds into a window, up to now + 367 days or the upper bound.
result_t StepByPeriod(const ScheduleConditions& c, bool dayBounds, bool local, uint64 now, uint64 k,
                      uint64 periodSeconds, uint64& next);

// Steps k day by day over the conditions' masks and the kind's masks into a window.
result_t StepByDays(const ScheduleConditions& c, bool local, uint64 k, uint32 kindWeekMask,
                    uint32 kindMonthMask, uint64& next);

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
