// Conversion of UTC instants to the local time of the process's zone (the
// platform's GetTimeZoneInformation: TZ, /etc/localtime or a test override),
// with daylight saving, and of local times back to UTC.
//
// Transitions come from the zone's day-of-week rules for the year asked;
// each is turned into UTC with the offset in force just before it, so an
// instant is judged correctly in the hours around a change. A zone whose
// daylight period wraps the year end (daylight start later in the year than
// standard start, as in the southern hemisphere) is in daylight time outside
// [standard start, daylight start); otherwise inside [daylight start,
// standard start).
#pragma once

#include "omu/datetime/datetime.h"
#include "omu/types.h"

namespace omu {
namespace datetime {

// Broken-down local time.
struct LocalTime {
  uint16 year;
  uint16 month;        // 0-11
  uint16 day;          // 1-31
  uint16 hour;         // 0-23
  uint16 minute;       // 0-59
  uint16 second;       // 0-59
  uint16 millisecond;  // 0-999
  uint16 dayOfYear;    // 0-365, 0 = 1 January
  uint16 dayOfWeek;    // 0-6, 0 = Sunday
  bool daylight;       // daylight saving time was in effect
};

// The local-time bias in minutes at utc, with UTC = local time + bias, judged
// on the zone's transitions of year. On entry daylight says whether daylight
// saving is to be considered at all (false: the zone's Bias alone); on return
// it says whether it applies. A zone without daylight rules gives Bias; a
// failing zone query gives 0; a year whose transitions cannot be computed
// (outside 1601-30827, or invalid rules) gives Bias + StandardBias.
int64 GetLocalTimeBias(const datetime_t& utc, uint16 year, bool& daylight);

// utc in local time. Returns false, with out all zero, when utc or its local
// time is not a valid instant (bit 63 set, "not set" included).
bool FileTimeToLocalTime(const datetime_t& utc, LocalTime& out);

// The inverse: the UTC instant whose local time (by FileTimeToLocalTime) is
// local's year, month, day, hour, minute, second and millisecond; dayOfYear,
// dayOfWeek and daylight are not read. A local time that occurs twice (when
// the clock is put back) is its first occurrence; one that a change skips
// (when the clock is put forward) is read with the bias in force before the
// change, so it lands as far after the change as it lies after the skipped
// hour's start. False, utc untouched, for fields out of range or an instant
// outside 1601-30827.
bool LocalTimeToFileTime(const LocalTime& local, datetime_t& utc);

}  // namespace datetime
}  // namespace omu
