// A POSIX time-zone rule ("std offset [dst [offset] [,start[/time],end[/time]]]"),
// parsed, and the exact instants of its transitions in a year.
//
// Offsets are in seconds west of UTC, as the rule writes them (UTC = local +
// offset). Transition clock times are in seconds and may lie outside one day
// (-167 to 167 hours). A daylight name without rules takes the default
// "M3.2.0,M11.1.0" with 02:00 for both.
#pragma once

#include <cstdint>
#include <string>

namespace zulplatform {
namespace detail {

struct PosixTransition {
  enum Form {
    kMonthWeekDay,  // Mm.w.d: day d (0 Sunday) of week w (5 = last) of month m
    kJulianNoLeap,  // Jn: day n, 1-365, February 29 never counted
    kZeroBased,     // n: day n, 0-365, February 29 counted
  };
  Form form = kMonthWeekDay;
  int month = 0;
  int week = 0;
  int weekday = 0;
  int day = 0;
  std::int32_t seconds = 7200;
};

struct PosixZoneRule {
  std::string standardName;
  std::string daylightName;  // empty: no daylight saving
  std::int32_t standardOffset = 0;
  std::int32_t daylightOffset = 0;
  PosixTransition start;  // into daylight time, in standard clock time
  PosixTransition end;    // back to standard time, in daylight clock time
  bool HasDaylight() const { return !daylightName.empty(); }
};

// Parses the whole of text; false when it is not a rule.
bool ParsePosixZoneRule(const char* text, PosixZoneRule* out);

// The transition's instant in year on the local clock of the offset in force
// before it, in seconds from 1601-01-01 00:00 of that clock.
std::int64_t TransitionLocalSeconds(const PosixTransition& transition, std::int64_t year);

// The UTC instants, in seconds from 1601-01-01, of a year's two transitions
// (both 0 for a zone without daylight saving).
struct YearTransitions {
  std::int64_t start;  // into daylight time
  std::int64_t end;    // back to standard time
};
YearTransitions TransitionsInYear(const PosixZoneRule& rule, std::int64_t year);

// Whether utcSeconds, in the year of transitions, lies in daylight time (for
// a zone that has it); a period that wraps the year end is daylight outside
// [end, start).
bool IsDaylightAt(const YearTransitions& transitions, std::int64_t utcSeconds);

}  // namespace detail
}  // namespace zulplatform
