/*
 * Converts UTC ticks to local calendar fields. The UTC fields come first because their year
 * selects the daylight rules for the bias; the shifted tick count is then split into fields a
 * second time.
 */
#include "omu/datetime/local_time.h"

#include "omu/datetime/calendar.h"
#include "win32/system_time.h"

namespace omu {
namespace datetime {
namespace {

bool ToSystemTime(uint64 value, SYSTEMTIME* out) {
  const FILETIME ft{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
  return FileTimeToSystemTime(&ft, out) != FALSE;
}

}  // namespace

bool FileTimeToLocalTime(const datetime_t& utc, LocalTime& out) {
  out = LocalTime{};
  SYSTEMTIME utcFields{};
  if (!ToSystemTime(utc.GetValue(), &utcFields)) return false;
  bool daylight = true;
  const int64 bias = GetLocalTimeBias(utc, utcFields.wYear, daylight);
  // The bias is UTC minus local time in minutes: a bias of -60 adds one hour.
  const int64 local =
      static_cast<int64>(utc.GetValue()) - bias * static_cast<int64>(datetime_t::kTicksPerMinute);
  SYSTEMTIME st{};
  if (local < 0 || !ToSystemTime(static_cast<uint64>(local), &st)) return false;
  out.year = st.wYear;
  // Months are stored from 0, so January is 0.
  out.month = static_cast<uint16>(st.wMonth - 1);
  out.day = st.wDay;
  out.hour = st.wHour;
  out.minute = st.wMinute;
  out.second = st.wSecond;
  // Taken from the UTC value, which is enough because a bias of whole minutes cannot change the
  // milliseconds.
  out.millisecond = static_cast<uint16>(utc.GetValue() / datetime_t::kTicksPerMillisecond % 1000);
  // Counted from 0: 1 January gives 0 + 1 - 1 = 0.
  out.dayOfYear = static_cast<uint16>(DaysBeforeMonth(out.month, st.wYear) + st.wDay - 1);
  out.dayOfWeek = st.wDayOfWeek;
  out.daylight = daylight;
  return true;
}

}  // namespace datetime
}  // namespace omu
