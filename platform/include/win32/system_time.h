// Stands in for Win32's broken-down time and its conversions to and from the
// 100-ns count since 1601-01-01 (FILETIME).
//
// The calendar is the proleptic Gregorian one, pure arithmetic with no zone.
// - SystemTimeToFileTime accepts years 1601-30827 with every field in range
//   (month 1-12, day 1 to the month's length, hour 0-23, minute and second
//   0-59, millisecond 0-999); wDayOfWeek is ignored.
// - FileTimeToSystemTime accepts any value below 2^63 and fills every field,
//   wDayOfWeek included (0 = Sunday).
// Either fails with FALSE and ERROR_INVALID_PARAMETER (last error) on anything
// else, a null pointer included, and then leaves its output untouched.
#pragma once

#include "win32/types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
