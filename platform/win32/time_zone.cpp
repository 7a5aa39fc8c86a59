#include "win32/time_zone.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "civil_days.h"
#include "posix_zone_rule.h"
#include "win32/clock.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace zulplatform {
namespace {

using detail::PosixTransition;
using detail::PosixZoneRule;

constexpr const char* kUtcRule = "UTC0";
constexpr const char* kLocalZoneFile = "/etc/localtime";
constexpr const char* kDefaultZoneDirectory = "/usr/share/zoneinfo";

void WriteNoteToStderr(const char* text) { std::fprintf(stderr, "%s\n", text); }

std::atomic<TimeZoneNoteSink> gNoteSink{&WriteNoteToStderr};

ULONGLONG CurrentSystemTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::int64_t YearOf(ULONGLONG fileTime) {
  return detail::CivilFromDays(static_cast<std::int64_t>(fileTime / detail::kTicksPerDay)).year;
}

void CopyName(const std::string& name, WCHAR (&out)[32]) {
  std::size_t i = 0;
  for (; i < name.size() && i + 1 < 32; ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
  for (; i < 32; ++i) out[i] = 0;
}

void SetClockTime(std::int64_t seconds, SYSTEMTIME* out) {
  out->wHour = static_cast<WORD>(seconds / 3600);
  out->wMinute = static_cast<WORD>(seconds / 60 % 60);
  out->wSecond = static_cast<WORD>(seconds % 60);
}

// Day of month (may lie outside 1..length) of the week-th weekday of a month
// of length days whose first day is the week day firstWeekday; week 5 is the
// last.
int NthWeekdayOfMonth(int week, int weekday, int firstWeekday, int length) {
  int day = 1 + (weekday - firstWeekday + 7) % 7 + 7 * (week - 1);
  while (day > length) day -= 7;
  return day;
}

// For "week-th weekday of month + shiftDays": the week of the shifted week
// day that names the same day in the most of the seven ways a month can
// start; 0 when none does (the shift leaves the month).
int BestWeekAfterShift(const PosixTransition& t, int shiftDays, int shiftedWeekday) {
  const int length = detail::DaysInMonth(2001, t.month);
  int bestWeek = 0;
  int bestMatches = 0;
  for (int week = 1; week <= 5; ++week) {
    int matches = 0;
    for (int first = 0; first < 7; ++first) {
      const int target = NthWeekdayOfMonth(t.week, t.weekday, first, length) + shiftDays;
      if (target == NthWeekdayOfMonth(week, shiftedWeekday, first, length)) ++matches;
    }
    if (matches > bestMatches) {
      bestMatches = matches;
      bestWeek = week;
    }
  }
  return bestWeek;
}

// The day-of-week form of t. Forms it cannot express are approximated:
// 24:00 by 23:59:59.999 of the same day (right in every year but for that
// millisecond); other clock times outside one day by the week day and week
// they shift to in most years; Julian days, and shifts that leave the month,
// by the rule that gives the same day in referenceYear.
SYSTEMTIME ToDayOfWeekForm(const PosixTransition& t, std::int64_t referenceYear, bool* approximated) {
  SYSTEMTIME st{};
  if (t.form == PosixTransition::kMonthWeekDay) {
    st.wMonth = static_cast<WORD>(t.month);
    st.wDayOfWeek = static_cast<WORD>(t.weekday);
    st.wDay = static_cast<WORD>(t.week);
    if (t.seconds >= 0 && t.seconds < 86400) {
      SetClockTime(t.seconds, &st);
      return st;
    }
    *approximated = true;
    if (t.seconds == 86400) {
      SetClockTime(86399, &st);
      st.wMilliseconds = 999;
      return st;
    }
    const int shiftDays = t.seconds >= 0 ? t.seconds / 86400 : -((-t.seconds + 86399) / 86400);
    const int weekday = ((t.weekday + shiftDays) % 7 + 7) % 7;
    const int week = BestWeekAfterShift(t, shiftDays, weekday);
    if (week != 0) {
      st.wDayOfWeek = static_cast<WORD>(weekday);
      st.wDay = static_cast<WORD>(week);
      SetClockTime(t.seconds - shiftDays * 86400, &st);
      return st;
    }
  }
  *approximated = true;
  const std::int64_t local = detail::TransitionLocalSeconds(t, referenceYear);
  std::int64_t days = local / 86400;
  if (local % 86400 < 0) --days;
  const detail::CivilDate date = detail::CivilFromDays(days);
  st.wMonth = static_cast<WORD>(date.month);
  st.wDayOfWeek = static_cast<WORD>(detail::DayOfWeek(days));
  st.wDay = static_cast<WORD>((date.day - 1) / 7 + 1);
  SetClockTime(local - days * 86400, &st);
  return st;
}

TIME_ZONE_INFORMATION ToZoneInformation(const PosixZoneRule& rule, std::int64_t referenceYear,
                                        bool* approximated) {
  TIME_ZONE_INFORMATION info{};
  *approximated = false;
  info.Bias = rule.standardOffset / 60;
  CopyName(rule.standardName, info.StandardName);
  if (rule.HasDaylight()) {
    CopyName(rule.daylightName, info.DaylightName);
    info.DaylightBias = (rule.daylightOffset - rule.standardOffset) / 60;
    info.DaylightDate = ToDayOfWeekForm(rule.start, referenceYear, approximated);
    info.StandardDate = ToDayOfWeekForm(rule.end, referenceYear, approximated);
  }
  return info;
}

DWORD ResultAt(const PosixZoneRule& rule, const detail::YearTransitions& transitions, ULONGLONG now) {
  if (!rule.HasDaylight()) return TIME_ZONE_ID_UNKNOWN;
  const std::int64_t seconds = static_cast<std::int64_t>(now / detail::kTicksPerSecond);
  return detail::IsDaylightAt(transitions, seconds) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

bool RuleOfZoneFile(const std::string& path, std::string* text, PosixZoneRule* rule) {
  return ReadZoneFileRule(path.c_str(), text) && detail::ParsePosixZoneRule(text->c_str(), rule);
}

// The rule that TZ (null when unset) selects, with its text; UTC when none.
void ResolveRule(const char* tz, std::string* text, PosixZoneRule* rule) {
  bool found = false;
  if (!tz) {
    found = RuleOfZoneFile(kLocalZoneFile, text, rule);
  } else if (*tz != 0) {
    const bool fileOnly = tz[0] == ':';
    const char* name = fileOnly ? tz + 1 : tz;
    if (!fileOnly && detail::ParsePosixZoneRule(name, rule)) {
      *text = name;
      found = true;
    } else if (*name != 0) {
      std::string path;
      if (name[0] != '/') {
        const char* directory = std::getenv("TZDIR");
        path = directory && *directory ? directory : kDefaultZoneDirectory;
        path += '/';
      }
      path += name;
      found = RuleOfZoneFile(path, text, rule);
    }
  }
  if (!found) {
    *text = kUtcRule;
    detail::ParsePosixZoneRule(kUtcRule, rule);
  }
}

// The zone of the last TZ value seen, converted for the year it was last
// asked in. Guarded by gMutex.
struct ZoneCache {
  bool loaded = false;
  bool tzSet = false;
  std::string tzValue;
  std::string ruleText;
  PosixZoneRule rule;
  std::int64_t referenceYear = -1;
  TIME_ZONE_INFORMATION info{};
  detail::YearTransitions transitions{};
  std::string lastNotedRule;
};

struct State {
  std::mutex mutex;
  bool overrideSet = false;
  TimeZoneSnapshot override{};
  ZoneCache cache;
};

// Never destroyed: threads may ask for the zone while the process exits.
State& GetState() {
  static State* state = new State;
  return *state;
}

}  // namespace

bool SetTimeZoneOverride(const TimeZoneSnapshot* zone, TimeZoneSnapshot* previous) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const bool had = state.overrideSet;
  if (had && previous) *previous = state.override;
  state.overrideSet = zone != nullptr;
  if (zone) state.override = *zone;
  return had;
}

bool TimeZoneFromRule(const char* rule, TimeZoneSnapshot* out, bool* approximated) {
  PosixZoneRule parsed;
  if (!out || !detail::ParsePosixZoneRule(rule, &parsed)) return false;
  const ULONGLONG now = CurrentSystemTime();
  bool approximate = false;
  const std::int64_t year = YearOf(now);
  out->info = ToZoneInformation(parsed, year, &approximate);
  out->result = ResultAt(parsed, detail::TransitionsInYear(parsed, year), now);
  if (approximated) *approximated = approximate;
  return true;
}

TimeZoneNoteSink SetTimeZoneNoteSink(TimeZoneNoteSink sink) {
  TimeZoneNoteSink previous = gNoteSink.exchange(sink ? sink : &WriteNoteToStderr);
  return previous == &WriteNoteToStderr ? nullptr : previous;
}

}  // namespace zulplatform

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION zoneInformation) {
  using namespace zulplatform;
  if (!zoneInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  State& state = GetState();
  const ULONGLONG now = CurrentSystemTime();
  std::string note;
  DWORD result = TIME_ZONE_ID_UNKNOWN;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.overrideSet) {
      *zoneInformation = state.override.info;
      if (state.override.result == TIME_ZONE_ID_INVALID) SetLastError(ERROR_INVALID_PARAMETER);
      return state.override.result;
    }
    ZoneCache& cache = state.cache;
    const char* tz = std::getenv("TZ");
    if (!cache.loaded || cache.tzSet != (tz != nullptr) || (tz && cache.tzValue != tz)) {
      cache.loaded = true;
      cache.tzSet = tz != nullptr;
      cache.tzValue = tz ? tz : "";
      ResolveRule(tz, &cache.ruleText, &cache.rule);
      cache.referenceYear = -1;
    }
    const std::int64_t year = YearOf(now);
    if (cache.referenceYear != year) {
      bool approximated = false;
      cache.info = ToZoneInformation(cache.rule, year, &approximated);
      cache.referenceYear = year;
      cache.transitions = detail::TransitionsInYear(cache.rule, year);
      if (approximated && cache.lastNotedRule != cache.ruleText) {
        cache.lastNotedRule = cache.ruleText;
        note = "time zone rule \"" + cache.ruleText +
               "\" approximated by day-of-week transitions";
      }
    }
    *zoneInformation = cache.info;
    result = ResultAt(cache.rule, cache.transitions, now);
  }
  if (!note.empty()) gNoteSink.load()(note.c_str());
  return result;
}
