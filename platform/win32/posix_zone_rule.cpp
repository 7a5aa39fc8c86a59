/*
 * Parses a POSIX time-zone rule and computes when its daylight time starts and ends.
 * ParsePosixZoneRule moves one Reader over the text and fills a local rule, which reaches the
 * caller only when the whole text has matched. TransitionsInYear turns both transitions into local
 * clock seconds through TransitionLocalSeconds and adds the offset in force before each one.
 * IsDaylightAt then compares a UTC second with that pair.
 */
#include "posix_zone_rule.h"

#include <cctype>

#include "win32/civil_days.h"

namespace zulplatform {
namespace detail {
namespace {

constexpr std::int32_t kHour = 3600;

// A cursor over the rule text; every reader leaves it unmoved when it fails.
class Reader {
 public:
  explicit Reader(const char* text) : p_(text) {}
  bool AtEnd() const { return *p_ == 0; }
  bool Take(char c) {
    if (*p_ != c) return false;
    ++p_;
    return true;
  }
  bool Peek(char c) const { return *p_ == c; }

  // Three or more letters, or "<...>" of letters, digits, '+' and '-'.
  bool Name(std::string* out) {
    const char* p = p_;
    std::string name;
    if (*p == '<') {
      for (++p; *p != '>'; ++p) {
        // The terminating 0 is none of the allowed characters, so a missing '>' fails here and the
        // loop cannot run past the text.
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-') return false;
        name += *p;
      }
      ++p;
    } else {
      for (; std::isalpha(static_cast<unsigned char>(*p)); ++p) name += *p;
    }
    if (name.size() < 3) return false;
    *out = name;
    p_ = p;
    return true;
  }

  // [+-]hh[:mm[:ss]] with hh up to maxHours, in seconds.
  bool Clock(int maxHours, std::int32_t* out) {
    const char* p = p_;
    int sign = 1;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      // A ':' without a digit after it stays unread, and the clock ends before it.
      if (i > 0 && !(*p == ':' && std::isdigit(static_cast<unsigned char>(p[1])))) break;
      if (i > 0) ++p;
      if (!Number(&p, i == 0 ? 3 : 2, &parts[i])) return false;
    }
    // The sign covers the whole value: "-3:30" gives -(3 * 3600 + 30 * 60) = -12600.
    if (parts[0] > maxHours || parts[1] > 59 || parts[2] > 59) return false;
    *out = sign * (parts[0] * kHour + parts[1] * 60 + parts[2]);
    p_ = p;
    return true;
  }

  // Take and Number advance p_ itself here, so each failure has to put start back to leave the
  // reader unmoved.
  bool Transition(PosixTransition* out) {
    const char* start = p_;
    PosixTransition t;
    if (Take('M')) {
      t.form = PosixTransition::kMonthWeekDay;
      if (!Number(&p_, 2, &t.month) || !Take('.') || !Number(&p_, 1, &t.week) || !Take('.') ||
          !Number(&p_, 1, &t.weekday) || t.month < 1 || t.month > 12 || t.week < 1 || t.week > 5 ||
          t.weekday > 6) {
        p_ = start;
        return false;
      }
    } else if (Take('J')) {
      t.form = PosixTransition::kJulianNoLeap;
      if (!Number(&p_, 3, &t.day) || t.day < 1 || t.day > 365) {
        p_ = start;
        return false;
      }
    } else {
      t.form = PosixTransition::kZeroBased;
      if (!Number(&p_, 3, &t.day) || t.day > 365) {
        p_ = start;
        return false;
      }
    }
    // Without a '/' the time keeps its default of 7200. When Clock fails, the '/' has already been
    // taken, hence the reset.
    if (Take('/') && !Clock(167, &t.seconds)) {
      p_ = start;
      return false;
    }
    *out = t;
    return true;
  }

 private:
  // One to maxDigits decimal digits.
  static bool Number(const char** p, int maxDigits, int* out) {
    int value = 0;
    int digits = 0;
    while (digits < maxDigits && std::isdigit(static_cast<unsigned char>(**p))) {
      value = value * 10 + (**p - '0');
      ++*p;
      ++digits;
    }
    if (digits == 0) return false;
    *out = value;
    return true;
  }

  const char* p_;
};

PosixTransition MonthWeekDay(int month, int week, int weekday) {
  PosixTransition t;
  t.month = month;
  t.week = week;
  t.weekday = weekday;
  return t;
}

}  // namespace

bool ParsePosixZoneRule(const char* text, PosixZoneRule* out) {
  if (!text) return false;
  Reader reader(text);
  PosixZoneRule rule;
  if (!reader.Name(&rule.standardName) || !reader.Clock(24, &rule.standardOffset)) return false;
  if (!reader.AtEnd()) {
    if (!reader.Name(&rule.daylightName)) return false;
    // Offsets count westward, so a clock one hour ahead has an offset one hour smaller: "EST5EDT"
    // gives 18000 and 14400.
    rule.daylightOffset = rule.standardOffset - kHour;
    // The Peek keeps Clock from failing on the ',' of a rule that follows the daylight name
    // directly.
    if (!reader.AtEnd() && !reader.Peek(',') && !reader.Clock(24, &rule.daylightOffset))
      return false;
    if (reader.Take(',')) {
      if (!reader.Transition(&rule.start) || !reader.Take(',') || !reader.Transition(&rule.end)) {
        return false;
      }
    } else {
      rule.start = MonthWeekDay(3, 2, 0);
      rule.end = MonthWeekDay(11, 1, 0);
    }
    if (!reader.AtEnd()) return false;
  }
  *out = rule;
  return true;
}

std::int64_t TransitionLocalSeconds(const PosixTransition& t, std::int64_t year) {
  std::int64_t days = 0;
  switch (t.form) {
    case PosixTransition::kMonthWeekDay: {
      const std::int64_t first = DaysFromCivil(year, t.month, 1);
      days = first - 1 +
             NthWeekdayOfMonth(t.week, t.weekday, DayOfWeek(first), DaysInMonth(year, t.month));
      break;
    }
    case PosixTransition::kJulianNoLeap:
      // J60 is March 1 in every year: in a leap year 60 - 1 + 1 lands 60 days after January 1,
      // past February 29.
      days = DaysFromCivil(year, 1, 1) + t.day - 1 + (IsLeapYear(year) && t.day > 59 ? 1 : 0);
      break;
    case PosixTransition::kZeroBased:
      days = DaysFromCivil(year, 1, 1) + t.day;
      break;
  }
  return days * 86400 + t.seconds;
}

YearTransitions TransitionsInYear(const PosixZoneRule& rule, std::int64_t year) {
  if (!rule.HasDaylight()) return YearTransitions{0, 0};
  // For "EST5EDT" both changes come at 02:00 local: 7200 + 18000 is 07:00 UTC for the start, 7200
  // + 14400 is 06:00 UTC for the end.
  return YearTransitions{TransitionLocalSeconds(rule.start, year) + rule.standardOffset,
                         TransitionLocalSeconds(rule.end, year) + rule.daylightOffset};
}

bool IsDaylightAt(const YearTransitions& t, std::int64_t utcSeconds) {
  if (t.start < t.end) return t.start <= utcSeconds && utcSeconds < t.end;
  // Equal instants also come here and give true, because the excluded interval is empty. The {0,
  // 0} of a zone without daylight time is such a pair, so callers test HasDaylight first.
  return !(t.end <= utcSeconds && utcSeconds < t.start);
}

}  // namespace detail
}  // namespace zulplatform
