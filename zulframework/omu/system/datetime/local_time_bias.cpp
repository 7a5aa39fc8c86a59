#include "omu/datetime/local_time.h"

#include "transition_instant.h"
#include "win32/time_zone.h"

namespace omu {
namespace datetime {
namespace {

constexpr int64 kTicksPerMinute = static_cast<int64>(datetime_t::kTicksPerMinute);

// Whether utc lies in daylight time, given the UTC instants of the year's two
// transitions.
bool InDaylight(int64 utc, int64 daylightStart, int64 standardStart) {
  if (daylightStart < standardStart) return daylightStart <= utc && utc < standardStart;
  if (daylightStart > standardStart) return !(standardStart <= utc && utc < daylightStart);
  return false;
}

}  // namespace

int64 GetLocalTimeBias(const datetime_t& utc, uint16 year, bool& daylight) {
  TIME_ZONE_INFORMATION zone{};
  const DWORD result = GetTimeZoneInformation(&zone);
  const bool considerDaylight = daylight;
  daylight = false;
  if (result == TIME_ZONE_ID_UNKNOWN) return zone.Bias;
  if (result != TIME_ZONE_ID_STANDARD && result != TIME_ZONE_ID_DAYLIGHT) return 0;
  if (!considerDaylight) return zone.Bias;
  const int64 standardBias = int64{zone.Bias} + zone.StandardBias;
  const int64 daylightBias = int64{zone.Bias} + zone.DaylightBias;
  uint64 daylightStart = 0;
  uint64 standardStart = 0;
  if (!detail::TransitionInstant(zone.DaylightDate, year, &daylightStart) ||
      !detail::TransitionInstant(zone.StandardDate, year, &standardStart)) {
    return standardBias;
  }
  // Each transition is written in the clock time in force just before it.
  daylight = InDaylight(static_cast<int64>(utc.GetValue()),
                        static_cast<int64>(daylightStart) + standardBias * kTicksPerMinute,
                        static_cast<int64>(standardStart) + daylightBias * kTicksPerMinute);
  return daylight ? daylightBias : standardBias;
}

}  // namespace datetime
}  // namespace omu
