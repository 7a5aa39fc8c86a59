/*
 * Wraps the platform clock and the framework's calendar conversion.
 */
#include "local_clock.h"

#include "omu/datetime/datetime.h"
#include "omu/datetime/local_time.h"
#include "win32/clock.h"

namespace omu {
namespace tracer {

uint64 SystemTimeNow() noexcept { return zulplatform::SystemTimeTicks(); }

LocalClock LocalClockOf(uint64 utc) noexcept {
  datetime::LocalTime local{};
  datetime::FileTimeToLocalTime(datetime_t::FromValue(utc), local);
  // The framework's month counts from 0, so January arrives as 0 and leaves as 1 to meet the 1-12
  // of LocalClock.
  return LocalClock{local.year,   static_cast<uint32>(local.month + 1u), local.day,         local.hour,
                    local.minute, local.second,                           local.millisecond, local.dayOfWeek};
}

}  // namespace tracer
}  // namespace omu
