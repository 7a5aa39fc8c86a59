#include "calendar_fields.h"

#include "omu/datetime/calendar.h"
#include "omu/datetime/local_time.h"
#include "win32/civil_days.h"

namespace omu {
namespace scheduler {
namespace detail {
namespace {

constexpr uint64 kTicksPerSecond = 10000000;
constexpr uint64 kTicksPerDay = 86400 * kTicksPerSecond;

// Moves Sunday from the front to the end of the week: 0 gives 0x40, 1 (Monday) gives 0x01 and 6
// (Saturday) gives 0x20.
uint32 WeekBitOfSundayBased(uint32 dayOfWeek) noexcept {
  return dayOfWeek == 0 ? 0x40u : 1u << (dayOfWeek - 1);
}

}  // namespace

CalendarFields FieldsOf(uint64 t, bool local) {
  CalendarFields f{};
  if (local) {
    datetime::LocalTime lt{};
    // If the local conversion fails, control falls through and the fields are filled in UTC.
    if (datetime::FileTimeToLocalTime(datetime_t::FromValue(t), lt)) {
      f.year = lt.year;
      f.month = lt.month;
      f.day = lt.day;
      f.weekBit = WeekBitOfSundayBased(lt.dayOfWeek);
      f.hour = lt.hour;
      f.minute = lt.minute;
      f.second = lt.second;
      return f;
    }
  }
  const int64 days1601 = static_cast<int64>(t / kTicksPerDay);
  const uint64 secondsOfDay = (t % kTicksPerDay) / kTicksPerSecond;
  const zulplatform::detail::CivilDate date = zulplatform::detail::CivilFromDays(days1601);
  f.year = static_cast<uint32>(date.year);
  f.month = static_cast<uint32>(date.month - 1);
  f.day = static_cast<uint32>(date.day);
  // 1601-01-01 was a Monday.
  f.weekBit = 1u << (days1601 % 7);
  f.hour = static_cast<uint32>(secondsOfDay / 3600);
  f.minute = static_cast<uint32>(secondsOfDay / 60 % 60);
  f.second = static_cast<uint32>(secondsOfDay % 60);
  return f;
}

uint64 MakeUtcTime(uint32 year, uint32 month, uint32 day, uint32 hour, uint32 minute, uint32 second,
                   bool local) {
  if (local) {
    const datetime::LocalTime fields{static_cast<uint16>(year), static_cast<uint16>(month), static_cast<uint16>(day),
                                     static_cast<uint16>(hour), static_cast<uint16>(minute),
                                     static_cast<uint16>(second), 0, 0, 0, false};
    datetime_t utc;
    if (year <= 0xFFFF && datetime::LocalTimeToFileTime(fields, utc)) return utc.GetValue();
  }
  const int64 days = zulplatform::detail::DaysFromCivil(year, static_cast<int>(month + 1), static_cast<int>(day));
  return static_cast<uint64>(days) * kTicksPerDay +
         (uint64{hour} * 3600 + uint64{minute} * 60 + second) * kTicksPerSecond;
}

DayIterator::DayIterator(const CalendarFields& start) noexcept
    : m_year(start.year),
      m_month(start.month),
      m_daysInMonth(datetime::DaysInMonth(start.month, start.year)),
      m_day(start.day),
      m_weekBit(start.weekBit) {}

// The current day is never tested, only those after it. When false is returned, the iterator has
// still moved on by 367 days.
bool DayIterator::Advance(uint32 monthMask, uint32 weekMask) noexcept {
  for (int tried = 0; tried < 367; ++tried) {
    if (++m_day > m_daysInMonth) {
      m_day = 1;
      if (++m_month > 11) {
        m_month = 0;
        ++m_year;
      }
      m_daysInMonth = datetime::DaysInMonth(m_month, m_year);
    }
    m_weekBit <<= 1;
    // The bit after Sunday wraps to Monday: 0x40 shifted gives 0x80, which becomes 0x01.
    if (m_weekBit == 0x80) m_weekBit = 0x01;
    // Both masks must agree: bit 0 of monthMask stands for day 1, so day 31 tests bit 30. A zero
    // mask matches no day.
    if ((monthMask & (1u << (m_day - 1))) != 0 && (weekMask & m_weekBit) != 0) return true;
  }
  return false;
}

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
