#include "omu/datetime/local_time.h"
#include "win32/system_time.h"
#include "zone_bias.h"

namespace omu {
namespace datetime {
namespace {

constexpr int64 kTicksPerMinute = static_cast<int64>(datetime_t::kTicksPerMinute);

bool ToValue(const SYSTEMTIME& st, uint64* out) {
  FILETIME ft{};
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  *out = (uint64{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  return true;
}

bool YearOf(uint64 value, uint16* year) {
  const FILETIME ft{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  *year = st.wYear;
  return true;
}

}  // namespace

bool LocalTimeToFileTime(const LocalTime& local, datetime_t& utc) {
  if (local.month > 11) return false;
  SYSTEMTIME fields{};
  fields.wYear = local.year;
  fields.wMonth = static_cast<WORD>(local.month + 1);
  fields.wDay = local.day;
  fields.wHour = local.hour;
  fields.wMinute = local.minute;
  fields.wSecond = local.second;
  fields.wMilliseconds = local.millisecond;
  uint64 wall = 0;
  if (!ToValue(fields, &wall)) return false;
  TIME_ZONE_INFORMATION zone{};
  const DWORD result = GetTimeZoneInformation(&zone);
  // Every bias the zone can be in; a zone without rules (or a failing query)
  // has one, and the conversion never looks at daylight time then.
  int64 biases[2] = {zone.Bias, zone.Bias};
  if (result == TIME_ZONE_ID_STANDARD || result == TIME_ZONE_ID_DAYLIGHT) {
    biases[0] = int64{zone.Bias} + zone.StandardBias;
    biases[1] = int64{zone.Bias} + zone.DaylightBias;
  } else if (result != TIME_ZONE_ID_UNKNOWN) {
    biases[0] = biases[1] = 0;
  }
  // The readings of wall with each bias: the earliest one that the conversion
  // to local time maps back onto wall; in a gap (none does) the latest, which
  // reads wall with the bias in force before the gap.
  bool matched = false;
  bool read = false;
  uint64 earliestMatch = 0;
  uint64 latest = 0;
  for (const int64 bias : biases) {
    const int64 reading = static_cast<int64>(wall) + bias * kTicksPerMinute;
    uint16 year = 0;
    if (reading < 0 || !YearOf(static_cast<uint64>(reading), &year)) continue;
    const uint64 candidate = static_cast<uint64>(reading);
    if (!read || candidate > latest) latest = candidate;
    read = true;
    bool daylight = true;
    if (detail::ZoneBiasAt(result, zone, candidate, year, daylight) != bias) continue;
    if (!matched || candidate < earliestMatch) earliestMatch = candidate;
    matched = true;
  }
  if (!read) return false;
  utc = datetime_t::FromValue(matched ? earliestMatch : latest);
  return true;
}

}  // namespace datetime
}  // namespace omu
