/*
 * Turns a parsed POSIX rule into Win32 zone fields. Offsets become minutes, and each transition
 * goes through ToDayOfWeekForm, which tries an exact form, then a shifted week day, then the date
 * in the reference year. The approximated flag is cleared once and set by either transition.
 */
#include "zone_information.h"

#include <string>

#include "win32/civil_days.h"

namespace zulplatform {
namespace detail {
namespace {

// Keeps at most 31 characters and fills the rest with zeros, so the name is always terminated.
void CopyName(const std::string& name, WCHAR (&out)[32]) {
  std::size_t i = 0;
  for (; i < name.size() && i + 1 < 32; ++i) {
    out[i] = static_cast<WCHAR>(static_cast<unsigned char>(name[i]));
  }
  for (; i < 32; ++i) out[i] = 0;
}

void SetClockTime(std::int64_t seconds, SYSTEMTIME* out) {
  out->wHour = static_cast<WORD>(seconds / 3600);
  out->wMinute = static_cast<WORD>(seconds / 60 % 60);
  out->wSecond = static_cast<WORD>(seconds % 60);
}

// For "week-th weekday of month + shiftDays": the week of the shifted week
// day that names the same day in the most of the seven ways a month can
// start; 0 when none does (the shift leaves the month).
int BestWeekAfterShift(const PosixTransition& t, int shiftDays, int shiftedWeekday) {
  // 2001 is a common year, so February counts as 28 days.
  const int length = DaysInMonth(2001, t.month);
  int bestWeek = 0;
  int bestMatches = 0;
  for (int week = 1; week <= 5; ++week) {
    int matches = 0;
    for (int first = 0; first < 7; ++first) {
      const int target = NthWeekdayOfMonth(t.week, t.weekday, first, length) + shiftDays;
      if (target == NthWeekdayOfMonth(week, shiftedWeekday, first, length)) ++matches;
    }
    // On a tie the lower week stays. For the fourth Thursday of March plus one day, week 4 matches
    // six month starts and week 5 five, so the fourth Friday is chosen.
    if (matches > bestMatches) {
      bestMatches = matches;
      bestWeek = week;
    }
  }
  return bestWeek;
}

// The day-of-week form of t, approximated as ToZoneInformation says.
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
    // Rounds down, so the remaining time lies within one day: 93600 gives 1 day and 02:00, while
    // -3600 gives -1 day and 23:00.
    const int shiftDays = t.seconds >= 0 ? t.seconds / 86400 : -((-t.seconds + 86399) / 86400);
    // The second modulo handles negative shifts: Sunday (0) less one day gives 6, Saturday.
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
  const std::int64_t local = TransitionLocalSeconds(t, referenceYear);
  std::int64_t days = local / 86400;
  if (local % 86400 < 0) --days;
  const CivilDate date = CivilFromDays(days);
  st.wMonth = static_cast<WORD>(date.month);
  st.wDayOfWeek = static_cast<WORD>(DayOfWeek(days));
  // Day 15 gives week 3; days 29 to 31 give 5, which Win32 reads as the last such week day.
  st.wDay = static_cast<WORD>((date.day - 1) / 7 + 1);
  SetClockTime(local - days * 86400, &st);
  return st;
}

}  // namespace

TIME_ZONE_INFORMATION ToZoneInformation(const PosixZoneRule& rule, std::int64_t referenceYear,
                                        bool* approximated) {
  TIME_ZONE_INFORMATION info{};
  *approximated = false;
  // Offsets of 18000 and 14400 seconds give a Bias of 300 and a DaylightBias of -60.
  info.Bias = rule.standardOffset / 60;
  CopyName(rule.standardName, info.StandardName);
  // Without daylight time both dates stay zero, and a zero month tells Win32 callers that there is
  // no transition.
  if (rule.HasDaylight()) {
    CopyName(rule.daylightName, info.DaylightName);
    info.DaylightBias = (rule.daylightOffset - rule.standardOffset) / 60;
    info.DaylightDate = ToDayOfWeekForm(rule.start, referenceYear, approximated);
    info.StandardDate = ToDayOfWeekForm(rule.end, referenceYear, approximated);
  }
  return info;
}

}  // namespace detail
}  // namespace zulplatform
