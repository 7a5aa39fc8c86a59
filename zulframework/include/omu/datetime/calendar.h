// Gregorian calendar helpers shared by the local-time conversion and the
// scheduler's calendar arithmetic. Months are indexes 0-11.
#pragma once

#include "omu/types.h"

namespace omu {
namespace datetime {

// Divisible by 4 and not by 100, or divisible by 400.
constexpr bool IsLeapYear(uint32 year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of the year before month (taken modulo 12), February 29 counted in
// leap years.
constexpr uint32 DaysBeforeMonth(uint32 month, uint32 year) noexcept {
  constexpr uint16 kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  month %= 12;
  return kBefore[month] + (month > 1 && IsLeapYear(year) ? 1 : 0);
}

// Length of month; 0 for an index above 11.
constexpr uint32 DaysInMonth(uint32 month, uint32 year) noexcept {
  constexpr uint8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month > 11) return 0;
  return month == 1 && IsLeapYear(year) ? 29 : kDays[month];
}

}  // namespace datetime
}  // namespace omu
