#include <gtest/gtest.h>

#include "omu/datetime/calendar.h"

namespace {

using omu::datetime::DaysBeforeMonth;
using omu::datetime::DaysInMonth;
using omu::datetime::IsLeapYear;

TEST(CalendarTest, LeapYears) {
  for (omu::uint32 year : {1600u, 2000u, 2024u, 2400u}) EXPECT_TRUE(IsLeapYear(year)) << year;
  for (omu::uint32 year : {1601u, 1700u, 1900u, 2023u, 2100u})
    EXPECT_FALSE(IsLeapYear(year)) << year;
}

// Every month of a common and a leap year: lengths add up to the days before
// the next month, and the year to 365 or 366.
TEST(CalendarTest, MonthsAddUpToTheYear) {
  for (omu::uint32 year : {2023u, 2024u}) {
    omu::uint32 total = 0;
    for (omu::uint32 month = 0; month < 12; ++month) {
      EXPECT_EQ(DaysBeforeMonth(month, year), total) << year << "/" << month;
      total += DaysInMonth(month, year);
    }
    EXPECT_EQ(total, IsLeapYear(year) ? 366u : 365u);
  }
  EXPECT_EQ(DaysInMonth(1, 2024), 29u);
  EXPECT_EQ(DaysInMonth(1, 1900), 28u);
}

TEST(CalendarTest, MonthIndexesOutOfRange) {
  EXPECT_EQ(DaysInMonth(12, 2024), 0u);
  // Taken modulo 12.
  EXPECT_EQ(DaysBeforeMonth(12, 2024), 0u);
  EXPECT_EQ(DaysBeforeMonth(14, 2024), 60u);
}

}  // namespace
