#include <cstring>

#include "omu/datetime/local_time.h"
#include "transition_instant.h"
#include "zone_bias.h"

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

// The two transition instants of a zone's rules in one year, as written in the
// rules; valid false when they cannot be computed.
struct YearTransitions {
  bool valid;
  uint64 daylightStart;
  uint64 standardStart;
};

YearTransitions ComputeTransitions(const TIME_ZONE_INFORMATION& zone, uint16 year) {
  YearTransitions t{};
  t.valid = detail::TransitionInstant(zone.DaylightDate, year, &t.daylightStart) &&
            detail::TransitionInstant(zone.StandardDate, year, &t.standardStart);
  return t;
}

// Consecutive conversions almost always ask for the same zone and year; each
// thread remembers its last answer.
YearTransitions TransitionsOf(const TIME_ZONE_INFORMATION& zone, uint16 year) {
  struct Memo {
    bool filled = false;
    uint16 year = 0;
    SYSTEMTIME daylightDate{};
    SYSTEMTIME standardDate{};
    YearTransitions transitions{};
  };
  thread_local Memo memo;
  if (!memo.filled || memo.year != year ||
      std::memcmp(&memo.daylightDate, &zone.DaylightDate, sizeof(SYSTEMTIME)) != 0 ||
      std::memcmp(&memo.standardDate, &zone.StandardDate, sizeof(SYSTEMTIME)) != 0) {
    memo.filled = true;
    memo.year = year;
    memo.daylightDate = zone.DaylightDate;
    memo.standardDate = zone.StandardDate;
    memo.transitions = ComputeTransitions(zone, year);
  }
  return memo.transitions;
}

}  // namespace

namespace detail {

int64 ZoneBiasAt(DWORD result, const TIME_ZONE_INFORMATION& zone, uint64 utc, uint16 year, bool& daylight) {
  const bool considerDaylight = daylight;
  daylight = false;
  if (result == TIME_ZONE_ID_UNKNOWN) return zone.Bias;
  if (result != TIME_ZONE_ID_STANDARD && result != TIME_ZONE_ID_DAYLIGHT) return 0;
  if (!considerDaylight) return zone.Bias;
  const int64 standardBias = int64{zone.Bias} + zone.StandardBias;
  const int64 daylightBias = int64{zone.Bias} + zone.DaylightBias;
  const YearTransitions transitions = TransitionsOf(zone, year);
  if (!transitions.valid) return standardBias;
  // Each transition is written in the clock time in force just before it.
  daylight =
      InDaylight(static_cast<int64>(utc),
                 static_cast<int64>(transitions.daylightStart) + standardBias * kTicksPerMinute,
                 static_cast<int64>(transitions.standardStart) + daylightBias * kTicksPerMinute);
  return daylight ? daylightBias : standardBias;
}

}  // namespace detail

int64 GetLocalTimeBias(const datetime_t& utc, uint16 year, bool& daylight) {
  TIME_ZONE_INFORMATION zone{};
  const DWORD result = GetTimeZoneInformation(&zone);
  return detail::ZoneBiasAt(result, zone, utc.GetValue(), year, daylight);
}

}  // namespace datetime
}  // namespace omu
