// Day arithmetic of the proleptic Gregorian calendar, counted from
// 1601-01-01 (day 0, a Monday). Shared by the time conversions, the zone
// rules and the scheduler's calendar arithmetic.
#pragma once

#include <cstdint>

namespace zulplatform {
namespace detail {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerDay = 86400 * kTicksPerSecond;
// Days from 0000-03-01, where the 400-year eras of the arithmetic start, to
// 1601-01-01.
constexpr std::int64_t kDaysFromEraStart = 584694;

constexpr bool IsLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month 1-12.
constexpr int DaysInMonth(std::int64_t year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to year-month-day (month 1-12, day 1-31); negative
// before 1601.
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - kDaysFromEraStart;
}

struct CivilDate {
  std::int64_t year;
  int month;  // 1-12
  int day;    // 1-31
};

// The date of a day count from 1601-01-01.
constexpr CivilDate CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + kDaysFromEraStart;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 0 = Sunday.
constexpr int DayOfWeek(std::int64_t days) {
  const std::int64_t r = (days + 1) % 7;
  return static_cast<int>(r < 0 ? r + 7 : r);
}

// Day of month of the week-th weekday (0 = Sunday) of a month of length
// days whose first day is the week day firstWeekday; week 5 is the last.
constexpr int NthWeekdayOfMonth(int week, int weekday, int firstWeekday, int length) {
  int day = 1 + (weekday - firstWeekday + 7) % 7 + 7 * (week - 1);
  while (day > length) day -= 7;
  return day;
}

static_assert(DaysFromCivil(1601, 1, 1) == 0, "day 0 is 1601-01-01");
static_assert(DaysFromCivil(1970, 1, 1) == 134774, "the Unix epoch");
static_assert(CivilFromDays(134774).year == 1970, "round trip");
static_assert(DayOfWeek(0) == 1, "1601-01-01 was a Monday");

}  // namespace detail
}  // namespace zulplatform
