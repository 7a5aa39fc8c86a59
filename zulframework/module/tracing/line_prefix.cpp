/*
 * Builds the fixed-width start of a trace line. The system clock is split into whole seconds and
 * milliseconds, converted to local time and formatted into a local buffer, from which exactly
 * kLinePrefixLength bytes are copied out. A result of another length is replaced by a zero date,
 * so the width holds in either case.
 */
#include "line_prefix.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "win32/clock.h"

namespace zul {
namespace server {
namespace detail {

namespace {

constexpr long long kTicksPerSecond = 10000000;
constexpr long long kTicksPerMillisecond = 10000;

struct LocalClock {
  std::tm calendar;
  int millisecond;
};

bool ReadLocalClock(LocalClock* clock) {
  const ULONGLONG ticks = zulplatform::SystemTimeTicks();
  const long long sinceUnixEpoch =
      static_cast<long long>(ticks - zulplatform::kFileTimeUnixEpoch);
  long long seconds = sinceUnixEpoch / kTicksPerSecond;
  long long rest = sinceUnixEpoch % kTicksPerSecond;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest. One tick before the
  // epoch gives 0 seconds and rest -1, corrected to second -1 and rest 9999999, which is 999 ms.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  const std::time_t unixSeconds = static_cast<std::time_t>(seconds);
  if (!localtime_r(&unixSeconds, &clock->calendar)) return false;
  clock->millisecond = static_cast<int>(rest / kTicksPerMillisecond);
  return true;
}

}  // namespace

const char* LevelTag(int level) {
  switch (level) {
    case 100: return "ALW";
    case 200: return "CRT";
    case 300: return "ERR";
    case 400: return "DNG";
    case 500: return "WRN";
    case 600: return "IMP";
    case 700: return "INF";
    case 800: return "DBG";
    case 900: return "PRN";
    default: return "UNK";
  }
}

void WriteLinePrefix(int level, char* out) {
  char text[64];
  LocalClock clock;
  int written = -1;
  if (ReadLocalClock(&clock)) {
    const std::tm& c = clock.calendar;
    // The width adds up to 30: date 10, space 1, time with milliseconds 12, space 1, tag in
    // brackets with its space 6.
    written = std::snprintf(text, sizeof text, "%02i-%02i-%02i %02i:%02i:%02i.%03i %s[%s] ",
                            c.tm_mday, c.tm_mon + 1, c.tm_year + 1900, c.tm_hour, c.tm_min,
                            c.tm_sec, clock.millisecond, "", LevelTag(level));
  }
  // Catches a failed clock, where written is still -1, and a year that does not fit four digits.
  if (written != static_cast<int>(kLinePrefixLength)) {
    std::snprintf(text, sizeof text, "00-00-0000 00:00:00.000 [%s] ", LevelTag(level));
  }
  std::memcpy(out, text, kLinePrefixLength);
}

}  // namespace detail
}  // namespace server
}  // namespace zul
