/*
 * Checks the conversion between calendar fields and file times, which count steps of 100 ns from
 * the start of 1601. Known instants are converted both ways, the limits are tried from both sides,
 * and a walk over four centuries compares each day with its neighbour. Refused input must set the
 * last error and leave the output as it was, which the tests see by filling the output with marker
 * values first.
 */
#include "win32/system_time.h"

#include <gtest/gtest.h>

#include <string>

#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace {

ULONGLONG ToValue(const FILETIME& ft) {
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromValue(ULONGLONG v) {
  // The first cast keeps the low 32 bits: 0x7fff35f4f06c58f0 splits into 0xf06c58f0 and
  // 0x7fff35f4.
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

struct InstantCase {
  // The day of the week stands between month and day, so {2000, 2, 2, 29, ...} is Tuesday, 29
  // February 2000.
  SYSTEMTIME fields;  // wDayOfWeek as FileTimeToSystemTime gives it
  ULONGLONG value;
};

class SystemTimeInstantTest : public ::testing::TestWithParam<InstantCase> {};

TEST_P(SystemTimeInstantTest, ConvertsBothWays) {
  const InstantCase& c = GetParam();
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&c.fields, &ft));
  EXPECT_EQ(ToValue(ft), c.value);
  SYSTEMTIME back{};
  const FILETIME in = FromValue(c.value);
  ASSERT_TRUE(FileTimeToSystemTime(&in, &back));
  EXPECT_EQ(back.wYear, c.fields.wYear);
  EXPECT_EQ(back.wMonth, c.fields.wMonth);
  EXPECT_EQ(back.wDayOfWeek, c.fields.wDayOfWeek);
  EXPECT_EQ(back.wDay, c.fields.wDay);
  EXPECT_EQ(back.wHour, c.fields.wHour);
  EXPECT_EQ(back.wMinute, c.fields.wMinute);
  EXPECT_EQ(back.wSecond, c.fields.wSecond);
  EXPECT_EQ(back.wMilliseconds, c.fields.wMilliseconds);
}

// 999 ms are 9990000 steps of 100 ns. 1970 lies 134774 days after 1601, and 134774 * 864000000000
// gives its value. 2100 is no leap year, so its 1 March directly follows 28 February.
INSTANTIATE_TEST_SUITE_P(
    Instants, SystemTimeInstantTest,
    ::testing::Values(InstantCase{{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
                      InstantCase{{1601, 1, 1, 1, 0, 0, 0, 999}, 9990000},
                      InstantCase{{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
                      InstantCase{{2000, 2, 2, 29, 12, 30, 15, 250}, 125963010152500000ULL},
                      InstantCase{{2020, 1, 3, 1, 0, 0, 0, 0}, 132223104000000000ULL},
                      InstantCase{{2100, 3, 1, 1, 0, 0, 0, 0}, 157520160000000000ULL},
                      InstantCase{{30827, 12, 5, 31, 23, 59, 59, 999}, 0x7fff35f4f06c58f0ULL}),
    [](const ::testing::TestParamInfo<InstantCase>& info) {
      // Test names must be unique and free of punctuation. The milliseconds are included because
      // two cases share 1 January 1601.
      const SYSTEMTIME& st = info.param.fields;
      return "Y" + std::to_string(st.wYear) + "M" + std::to_string(st.wMonth) + "D" +
             std::to_string(st.wDay) + "Ms" + std::to_string(st.wMilliseconds);
    });

TEST(SystemTimeTest, LargestFileTimeConverts) {
  const FILETIME largest = FromValue(0x7fffffffffffffffULL);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&largest, &st));
  // Reading accepts dates in 30828, while the opposite direction refuses that year, as its list of
  // invalid fields shows. This instant therefore does not round-trip.
  EXPECT_EQ(st.wYear, 30828);
  EXPECT_EQ(st.wMonth, 9);
  EXPECT_EQ(st.wDay, 14);
}

TEST(SystemTimeTest, RefusesFileTimesWithBit63AndLeavesOutputAlone) {
  SYSTEMTIME st{};
  st.wYear = 77;
  // The smallest and the largest value with bit 63 set.
  for (ULONGLONG v : {0x8000000000000000ULL, ~0ULL}) {
    const FILETIME ft = FromValue(v);
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(st.wYear, 77);
  }
  EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
}

TEST(SystemTimeTest, RefusesFieldsOutOfRange) {
  // A leap day with the time fields at their upper limits. Its weekday is given as 0 although the
  // date is a Thursday, so a wrong weekday is no reason to refuse.
  const SYSTEMTIME valid{2024, 2, 0, 29, 23, 59, 59, 999};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&valid, &ft));
  // Each entry breaks one rule: year, month, day, hour, minute, second or millisecond. 29 February
  // 2023 and 31 April 2024 fail because of the length of the month.
  const SYSTEMTIME invalid[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0},  {2024, 0, 0, 1, 0, 0, 0, 0},
      {2024, 13, 0, 1, 0, 0, 0, 0},  {2023, 2, 0, 29, 0, 0, 0, 0},  {2024, 4, 0, 31, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0, 0},   {2024, 1, 0, 1, 24, 0, 0, 0},  {2024, 1, 0, 1, 0, 60, 0, 0},
      {2024, 1, 0, 1, 0, 0, 60, 0},  {2024, 1, 0, 1, 0, 0, 0, 1000}};
  for (const SYSTEMTIME& st : invalid) {
    ft = FILETIME{1, 2};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ft.dwLowDateTime, 1u);
  }
}

// Every day of four centuries round-trips and the week days run on unbroken.
TEST(SystemTimeTest, DaysRoundTripAcrossFourCenturies) {
  constexpr ULONGLONG kDay = 864000000000ULL;
  const SYSTEMTIME start{1900, 1, 1, 1, 0, 0, 0, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&start, &ft));
  int dayOfWeek = 1;  // 1900-01-01 was a Monday
  // 146097 days are 400 * 365 plus 97 leap days, so the walk ends on 31 December 2299 and crosses
  // 1900, 2100 and 2200, which have no leap day, and 2000, which has one.
  for (ULONGLONG v = ToValue(ft), n = 0; n < 146097; ++n, v += kDay) {
    const FILETIME in = FromValue(v);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&in, &st));
    ASSERT_EQ(st.wDayOfWeek, dayOfWeek);
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    ASSERT_EQ(ToValue(back), v);
    // Counts on independently of the conversion, from 6 (Saturday) back to 0 (Sunday).
    dayOfWeek = (dayOfWeek + 1) % 7;
  }
}

}  // namespace
