/*
 * Turns a rule such as the second Sunday of March at 02:00 into a file time for one year. It gets
 * the weekday of the month's first or last day, then steps to the wanted one.
 */
#include "transition_instant.h"

#include "omu/datetime/calendar.h"

namespace omu {
namespace datetime {
namespace detail {
namespace {

uint64 ToValue(const FILETIME& ft) { return (uint64{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

// Day of week (0 = Sunday) of st's date, through the platform conversions.
bool DayOfWeekOf(const SYSTEMTIME& st, int* out) {
  FILETIME ft{};
  SYSTEMTIME back{};
  // SystemTimeToFileTime ignores wDayOfWeek, and the conversion back computes it from the date.
  if (!SystemTimeToFileTime(&st, &ft) || !FileTimeToSystemTime(&ft, &back)) return false;
  *out = back.wDayOfWeek;
  return true;
}

}  // namespace

bool TransitionInstant(const SYSTEMTIME& rule, uint16 year, uint64* out) {
  if (rule.wMonth < 1 || rule.wMonth > 12 || rule.wDayOfWeek > 6 || rule.wDay < 1) return false;
  SYSTEMTIME st = rule;
  st.wYear = year;
  if (rule.wDay >= 5) {
    st.wDay = static_cast<WORD>(DaysInMonth(rule.wMonth - 1u, year));
    int lastDayOfWeek = 0;
    if (!DayOfWeekOf(st, &lastDayOfWeek)) return false;
    // Steps back from the last day; adding 7 keeps the remainder non-negative. If the 31st is a
    // Wednesday (3) and the rule wants Sunday (0), 3 days come off, giving the 28th.
    st.wDay = static_cast<WORD>(st.wDay - (lastDayOfWeek - rule.wDayOfWeek + 7) % 7);
  } else {
    st.wDay = 1;
    int firstDayOfWeek = 0;
    if (!DayOfWeekOf(st, &firstDayOfWeek)) return false;
    // If the 1st is a Friday (5), the second Sunday is 1 + (0 - 5 + 7) % 7 + 7 = 10. Weeks 1 to 4
    // reach the 28th at most, so the day exists in every month.
    st.wDay =
        static_cast<WORD>(1 + (rule.wDayOfWeek - firstDayOfWeek + 7) % 7 + 7 * (rule.wDay - 1));
  }
  FILETIME ft{};
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  *out = ToValue(ft);
  return true;
}

}  // namespace detail
}  // namespace datetime
}  // namespace omu
