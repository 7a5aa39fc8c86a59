/*
 * Converts between calendar fields and a 64-bit count of 100-nanosecond ticks, by way of whole
 * days and the time within the day. Both directions check their input first, so a refused call
 * sets ERROR_INVALID_PARAMETER and leaves the output untouched.
 */
#include "win32/system_time.h"

#include "win32/civil_days.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace {

using zulplatform::detail::kTicksPerDay;

constexpr std::int64_t kTicksPerMillisecond = 10000;

// The month is tested before DaysInMonth uses it. A second of 60 is refused, and wDayOfWeek is not
// looked at.
bool FieldsInRange(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 &&
         st.wDay >= 1 && st.wDay <= zulplatform::detail::DaysInMonth(st.wYear, st.wMonth) &&
         st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (!systemTime || !fileTime || !FieldsInRange(*systemTime)) return Refuse();
  const SYSTEMTIME& st = *systemTime;
  const std::int64_t days = zulplatform::detail::DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  // At most 86,399,999, which fits an int. 01:02:03.004 gives 3,723,004.
  const std::int64_t ms =
      ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
  const ULONGLONG ticks = static_cast<ULONGLONG>(days * kTicksPerDay + ms * kTicksPerMillisecond);
  fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  // With the top bit clear, the signed conversion below cannot turn negative.
  if (!fileTime || !systemTime || (fileTime->dwHighDateTime & 0x80000000u) != 0) return Refuse();
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime);
  const std::int64_t days = ticks / kTicksPerDay;
  // Ticks below a millisecond are cut off, not rounded: 19,999 ticks give 1 ms, so converting back
  // may give a smaller value.
  const std::int64_t msOfDay = ticks % kTicksPerDay / kTicksPerMillisecond;
  const zulplatform::detail::CivilDate date = zulplatform::detail::CivilFromDays(days);
  systemTime->wYear = static_cast<WORD>(date.year);
  systemTime->wMonth = static_cast<WORD>(date.month);
  systemTime->wDayOfWeek = static_cast<WORD>(zulplatform::detail::DayOfWeek(days));
  systemTime->wDay = static_cast<WORD>(date.day);
  systemTime->wHour = static_cast<WORD>(msOfDay / 3600000);
  // Dividing gives total minutes and the remainder drops whole hours: 3,723,004 ms is 62 minutes,
  // hence 2.
  systemTime->wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
  systemTime->wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
  systemTime->wMilliseconds = static_cast<WORD>(msOfDay % 1000);
  return TRUE;
}
