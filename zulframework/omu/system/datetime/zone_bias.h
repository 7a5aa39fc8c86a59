// The local-time bias of one zone description (what GetTimeZoneInformation
// answered: its result and fields), shared by the UTC-to-local conversion and
// its inverse so that both judge an instant by the same rules.
#pragma once

#include "omu/types.h"
#include "win32/time_zone.h"

namespace omu {
namespace datetime {
namespace detail {

// GetLocalTimeBias for the zone given by result and zone instead of the
// process's current one.
int64 ZoneBiasAt(DWORD result, const TIME_ZONE_INFORMATION& zone, uint64 utc, uint16 year, bool& daylight);

}  // namespace detail
}  // namespace datetime
}  // namespace omu
