// Calendar fields of instants, local or UTC, and instants composed from them;
// the day iterator that walks days allowed by a pair of masks.
#pragma once

#include "omu/types.h"

namespace omu {
namespace scheduler {
namespace detail {

struct CalendarFields {
  uint32 year;
  uint32 month;  // 0-11
  uint32 day;    // 1-31
  uint32 weekBit;  // 0x01 Monday .. 0x40 Sunday
  uint32 hour;
  uint32 minute;
  uint32 second;

  uint32 TimeOfDay() const noexcept { return hour * 3600 + minute * 60 + second; }
  uint32 MonthBit() const noexcept { return 1u << (day - 1); }
  bool Allowed(uint32 monthMask, uint32 weekMask) const noexcept {
    return (MonthBit() & monthMask) != 0 && (weekBit & weekMask) != 0;
  }
};

CalendarFields FieldsOf(uint64 t, bool local);

// The instant of year-month-day hour:minute:second, taken as local time or as
// UTC. A local time that occurs twice is its first occurrence; one skipped by
// a change to daylight time is read with the bias in force before it (see
// omu::datetime::LocalTimeToFileTime). Local fields the zone cannot convert
// are taken as UTC.
uint64 MakeUtcTime(uint32 year, uint32 month, uint32 day, uint32 hour, uint32 minute, uint32 second,
                   bool local);

// Midnight of t's UTC date.
inline uint64 TruncateToDay(uint64 t) noexcept { return t - t % (864000000000ULL); }

class DayIterator {
 public:
  explicit DayIterator(const CalendarFields& start) noexcept;
  // Moves to the next day allowed by the masks, trying at most 367 days after
  // the current one; false when none is.
  bool Advance(uint32 monthMask, uint32 weekMask) noexcept;

  uint32 year() const noexcept { return m_year; }
  uint32 month() const noexcept { return m_month; }
  uint32 day() const noexcept { return m_day; }

 private:
  uint32 m_year;
  uint32 m_month;
  uint32 m_daysInMonth;
  uint32 m_day;
  uint32 m_weekBit;
};

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
