// Stands in for Win32's GetTimeZoneInformation.
//
// The zone comes from its POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3"): a test
// override when one is set (zulplatform::SetTimeZoneOverride), else the TZ
// variable when it is set (a rule, or the name of a zone file, ":name" or
// "name", below $TZDIR or /usr/share/zoneinfo, or an absolute path; empty is
// UTC), else the rule line at the end of /etc/localtime (zone files of
// version 2 and later carry one), else UTC. A TZ value that is neither a
// rule nor a readable zone file also gives UTC.
//
// The rule becomes the Win32 fields: Bias is the standard offset in minutes
// with UTC = local + Bias, StandardBias is 0, DaylightBias is the daylight
// offset minus the standard one, and the two transitions are in day-of-week
// form (wYear 0, wMonth, wDayOfWeek, week 1-5 in wDay with 5 = last, clock time
// of the offset in force before the transition). Transitions that form cannot
// express exactly are approximated: 24:00 by 23:59:59.999 of the same day;
// other clock times outside 0-24 hours by the week day and week they shift to
// in most years; Julian days ("Jn", "n"), and shifts that leave the month, by
// the rule that gives the same day in the current year. Each approximated
// zone is reported once through the note sink.
//
// Result: TIME_ZONE_ID_UNKNOWN for a zone without daylight saving,
// TIME_ZONE_ID_STANDARD or TIME_ZONE_ID_DAYLIGHT as the current system time
// (GetSystemTimeAsFileTime) lies in standard or daylight time, and
// TIME_ZONE_ID_INVALID with ERROR_INVALID_PARAMETER for a null pointer. The
// parsed zone is cached per TZ value (/etc/localtime is read when TZ is
// first seen unset); every call is safe from any thread.
#pragma once

#include <string>

#include "win32/system_time.h"
#include "win32/types.h"

struct TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION zoneInformation);

namespace zulplatform {

// What GetTimeZoneInformation answers: its result and the fields.
struct TimeZoneSnapshot {
  DWORD result;
  TIME_ZONE_INFORMATION info;
};

// Makes GetTimeZoneInformation answer zone (its result returned as is, so
// TIME_ZONE_ID_INVALID injects a failure) on every thread until replaced;
// null goes back to TZ and /etc/localtime. The previous override, when there
// was one, is copied into previous (may be null); returns whether there was.
bool SetTimeZoneOverride(const TimeZoneSnapshot* zone, TimeZoneSnapshot* previous);

// Converts a POSIX zone rule as described above, the result as at the current
// system time; false (out untouched) when rule does not parse. approximated
// (may be null) says whether a transition had to be approximated.
bool TimeZoneFromRule(const char* rule, TimeZoneSnapshot* out, bool* approximated);

// The POSIX rule at the end of the zone file at path; false when the file
// cannot be read, is no zone file, or carries no rule (version 1).
bool ReadZoneFileRule(const char* path, std::string* rule);

// Receives each note of this stand-in (an approximated zone). The default
// writes the text as one line to stderr. Returns the sink it replaces; null
// restores the default.
using TimeZoneNoteSink = void (*)(const char* text);
TimeZoneNoteSink SetTimeZoneNoteSink(TimeZoneNoteSink sink);

}  // namespace zulplatform
