// UTC instants of calendar dates for the tracer tests, as 100-ns units since
// 1601-01-01.
#pragma once

#include <gtest/gtest.h>

#include "omu/types.h"
#include "win32/system_time.h"

namespace tracer_test {

inline omu::uint64 UtcInstant(int year, int month, int day, int hour, int minute, int second,
                              int millisecond = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  st.wMilliseconds = static_cast<WORD>(millisecond);
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return (static_cast<omu::uint64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace tracer_test
