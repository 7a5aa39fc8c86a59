/*
 * Answers GetTimeZoneInformation from a fixed override or from the POSIX zone rule that TZ
 * selects. The rule is resolved again when TZ changes and converted again when the UTC year
 * changes; the choice between standard and daylight time is made on each uncached or cached call
 * alike. Override and cache share one State under one mutex, while the note sink is a separate
 * atomic. TimeZoneFromRule runs the same conversion without that state, and its snapshot can be
 * handed to SetTimeZoneOverride.
 */
#include "win32/time_zone.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "win32/civil_days.h"
#include "posix_zone_rule.h"
#include "win32/clock.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"
#include "zone_information.h"

namespace zulplatform {
namespace {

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

// The file time is UTC, so the year turns at UTC midnight: at 20:00 on 31 December in a zone five
// hours behind, this already gives the next year.
std::int64_t YearOf(ULONGLONG fileTime) {
  return detail::CivilFromDays(static_cast<std::int64_t>(fileTime / detail::kTicksPerDay)).year;
}

DWORD ResultAt(const PosixZoneRule& rule, const detail::YearTransitions& transitions,
               ULONGLONG now) {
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
    // A leading colon forces a file: ":Europe/Paris" reads Europe/Paris under the zone directory.
    // Without it the value is first tried as a rule, then as a file name. An empty TZ matches
    // neither branch and ends as UTC.
    const bool fileOnly = tz[0] == ':';
    const char* name = fileOnly ? tz + 1 : tz;
    if (!fileOnly && detail::ParsePosixZoneRule(name, rule)) {
      *text = name;
      found = true;
    } else if (*name != 0) {
      std::string path;
      if (name[0] != '/') {
        const char* directory = std::getenv("TZDIR");
        // An empty TZDIR counts as unset.
        path = directory && *directory ? directory : kDefaultZoneDirectory;
        path += '/';
      }
      path += name;
      found = RuleOfZoneFile(path, text, rule);
    }
  }
  if (!found) {
    *text = kUtcRule;
    // Text and rule are both replaced, since a failed attempt may have left something in either.
    detail::ParsePosixZoneRule(kUtcRule, rule);
  }
}

// The zone of the last TZ value seen, converted for the year it was last
// asked in. Guarded by gMutex.
struct ZoneCache {
  // Tells "nothing resolved yet" from "resolved with TZ unset", which would otherwise look the
  // same.
  bool loaded = false;
  // Kept beside tzValue because an unset and an empty TZ select different rules.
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
  // The old override is written only when there was one. To restore, pass it back if the result
  // was true, or null if it was false.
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
  out->info = detail::ToZoneInformation(parsed, year, &approximate);
  out->result = ResultAt(parsed, detail::TransitionsInYear(parsed, year), now);
  if (approximated) *approximated = approximate;
  return true;
}

TimeZoneNoteSink SetTimeZoneNoteSink(TimeZoneNoteSink sink) {
  TimeZoneNoteSink previous = gNoteSink.exchange(sink ? sink : &WriteNoteToStderr);
  // The default sink is reported as null, so the result can be passed back in to restore it.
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
      // An override can also play a failed call, last error included.
      if (state.override.result == TIME_ZONE_ID_INVALID) SetLastError(ERROR_INVALID_PARAMETER);
      return state.override.result;
    }
    ZoneCache& cache = state.cache;
    const char* tz = std::getenv("TZ");
    // With TZ unchanged the rule is not read again, so a changed zone file goes unnoticed.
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
      cache.info = detail::ToZoneInformation(cache.rule, year, &approximated);
      cache.referenceYear = year;
      cache.transitions = detail::TransitionsInYear(cache.rule, year);
      // One note per rule text: a new year with the same rule stays quiet, but going from rule A
      // to B and back notes A again if both are approximated.
      if (approximated && cache.lastNotedRule != cache.ruleText) {
        cache.lastNotedRule = cache.ruleText;
        note = "time zone rule \"" + cache.ruleText + "\" approximated by day-of-week transitions";
      }
    }
    *zoneInformation = cache.info;
    result = ResultAt(cache.rule, cache.transitions, now);
  }
  // Called after the mutex is released, so a sink may ask for the time zone itself without
  // deadlock.
  if (!note.empty()) gNoteSink.load()(note.c_str());
  return result;
}
