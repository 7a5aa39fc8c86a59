/*
 * Builds the strings that the scheduler's traces show for receiver ids, result codes, times and
 * schedules. ScheduleText picks the text by the kind of the held schedule and falls back to the
 * common base fields for an unknown kind. Times pass through BreakDown, which splits ticks into
 * local or UTC fields, and TimeText, which formats them. Nothing here changes a schedule or keeps
 * state.
 */
#include "schedule_text.h"

#include <cstdio>

#include "calendar_fields.h"
#include "omu/datetime/local_time.h"
#include "omu/scheduler/next_fire_time.h"

namespace omu {
namespace scheduler {
namespace detail {
namespace {

// The month counts from 0, as in both sources that fill it; TimeText adds 1 for display.
struct Broken {
  uint32 year, month, day, hour, minute, second, millisecond;
};

Broken BreakDown(uint64 t, bool local) {
  if (local) {
    datetime::LocalTime lt{};
    if (datetime::FileTimeToLocalTime(datetime_t::FromValue(t), lt))
      return Broken{lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second, lt.millisecond};
  }
  // Also reached when the local conversion fails, so the text then shows UTC fields instead of
  // nothing.
  const CalendarFields f = FieldsOf(t, false);
  // One millisecond is 10000 ticks: a remainder of 1234567 ticks within the second gives 123, the
  // rest being cut off.
  return Broken{f.year, f.month, f.day, f.hour, f.minute, f.second,
                static_cast<uint32>(t % kTicksPerSecond / 10000)};
}

// "D.MM.YYYY HH:MM:SS.mmm " + zone (the zone may be empty).
std::string TimeText(uint64 t, bool local, const char* zone) {
  const Broken b = BreakDown(t, local);
  char text[64];
  // The day is not padded but the month is, as in "5.03.2024 07:08:09.010 GMT". With an empty zone
  // the text ends in a space.
  std::snprintf(text, sizeof text, "%u.%02u.%u %02u:%02u:%02u.%03u %s", b.day, b.month + 1, b.year, b.hour,
                b.minute, b.second, b.millisecond, zone);
  return text;
}

std::string DateFieldText(const datetime_t& value, const ScheduleBase& s) {
  // A date of 0 means that the field is not set. Otherwise timeType decides: 0 shows local time
  // without a zone, any other value shows GMT.
  if (value.GetValue() == 0) return "<not set>";
  return s.timeType == 0 ? TimeText(value.GetValue(), true, "") : TimeText(value.GetValue(), false, "GMT");
}

// The parts are not padded: 3725 seconds gives "1:2:5".
std::string TimeOfDayText(uint32 seconds) {
  return std::to_string(seconds / 3600) + ":" + std::to_string(seconds / 60 % 60) + ":" +
         std::to_string(seconds % 60);
}

// Writes no "0x"; callers add it. The 24 characters hold the 16 digits of the largest value and
// the terminator.
std::string Hex(uint64 value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string Address(const void* p) { return "0x" + Hex(reinterpret_cast<std::uintptr_t>(p)); }

// Describes the fields that all kinds share. The window's from and duration appear as plain
// seconds, while the two dates go through DateFieldText and so need the schedule's timeType.
std::string BaseText(const ScheduleBase& s) {
  const ScheduleConditions& c = s.conditions;
  return "{flags: 0x" + Hex(s.flags) + ", count: " + std::to_string(s.executionCount) +
         ", postpone: " + std::to_string(s.postponeTime) + ", time type: " + std::to_string(s.timeType) +
         ", conditions: {from: " + std::to_string(c.from) + ", duration: " + std::to_string(c.duration) +
         ", week days: 0x" + Hex(c.weekDays) + ", month days: 0x" + Hex(c.monthDays) +
         ", from date: " + DateFieldText(c.scheduleFrom, s) + ", to date: " + DateFieldText(c.scheduleTo, s) +
         "}}";
}

}  // namespace

std::string CodeText(result_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(code));
  return text;
}

std::string BareReceiverIdText(const guid_t& id) {
  // 32 digits, 4 hyphens and the terminator take 37 characters.
  char text[40];
  char* p = text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    // The size of 3 leaves room for two digits and a terminator, which the next hyphen or byte
    // overwrites; the last one ends the string.
    p += std::snprintf(p, 3, "%02X", id.bytes[i]);
  }
  return text;
}

std::string ReceiverIdText(const guid_t& id) { return "{" + BareReceiverIdText(id) + "}"; }

std::string FireTimeText(uint64 t) {
  // Tested first, because the sentinel is no real time and must not be split into calendar fields.
  if (t == kNotSet) return "<not valid>";
  return TimeText(t, false, "GMT");
}

// The cases use the object without a null test, so an empty holder must not report a known id; the
// default branch handles null. The address at the end tells apart schedules with equal fields.
std::string ScheduleText(const omu::detail::AnyDescrPtrBase& schedule) {
  const void* object = schedule.get_object();
  const std::string address = Address(object);
  switch (HeldScheduleId(schedule)) {
    case DailySchedule::serObjId: {
      const auto& s = *static_cast<const DailySchedule*>(object);
      return "DailySchedule{period: " + std::to_string(s.periodInDays) + "days, time: " +
             TimeOfDayText(s.timeOfDay) + " " + address + "}";
    }
    case WeeklySchedule::serObjId: {
      const auto& s = *static_cast<const WeeklySchedule*>(object);
      return "WeeklySchedule{week days: 0x" + Hex(s.weekDays) + "days, time: " + TimeOfDayText(s.timeOfDay) +
             " " + address + "}";
    }
    case MonthlySchedule::serObjId: {
      const auto& s = *static_cast<const MonthlySchedule*>(object);
      return "MonthlySchedule{month days: 0x" + Hex(s.monthDays) + "days, time: " +
             TimeOfDayText(s.timeOfDay) + " " + address + "}";
    }
    case SecondsSchedule::serObjId: {
      const auto& s = *static_cast<const SecondsSchedule*>(object);
      return "SecondsSchedule{period: " + std::to_string(s.periodInSeconds) + "sec. " + address + "}";
    }
    case OnStartSchedule::serObjId: {
      const auto& s = *static_cast<const OnStartSchedule*>(object);
      return "OnStartSchedule{delay: " + std::to_string(s.delayInSeconds) + "sec. " + address + "}";
    }
    case ExactTimeSchedule::serObjId: {
      const auto& s = *static_cast<const ExactTimeSchedule*>(object);
      return "ExactTimeSchedule{exact time: " + DateFieldText(s.exactTime, s) + " " + address + "}";
    }
    default:
      if (!object) return "<unknown schedule type>";
      return "<unknown schedule type>" + BaseText(*static_cast<const ScheduleBase*>(object));
  }
}

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
