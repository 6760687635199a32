// The quick ranges of the date-range dialog around month and year ends and in leap years.
#include "app/quickrange.h"

#include <gtest/gtest.h>

namespace {

// Each expected range ends at 23:59:59.999 of its last day.
TDateTime EndOf(int year, int month, int day) { return EncodeDate(year, month, day) + EncodeTime(23, 59, 59, 999); }

// The cases cover February in a leap year (29 days) and a common year (28 days), a Now one minute
// before the year ends, LastMonth from 31 March and 31 May into shorter months, LastMonth across a
// year boundary, and LastYear reaching 2000.
TEST(QuickRange, RangesAroundMonthAndYearEnds) {
  const struct {
    TQuickRange Which;
    TDateTime Now;
    TDateTime Start, End;
  } cases[] = {
      {TQuickRange::ThisMonth, EncodeDate(2024, 2, 10) + EncodeTime(15, 0, 0, 0), EncodeDate(2024, 2, 1), EndOf(2024, 2, 29)},
      {TQuickRange::ThisMonth, EncodeDate(2023, 2, 28), EncodeDate(2023, 2, 1), EndOf(2023, 2, 28)},
      {TQuickRange::ThisMonth, EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 0, 0), EncodeDate(2023, 12, 1), EndOf(2023, 12, 31)},
      {TQuickRange::LastMonth, EncodeDate(2024, 3, 31), EncodeDate(2024, 2, 1), EndOf(2024, 2, 29)},
      {TQuickRange::LastMonth, EncodeDate(2023, 3, 1), EncodeDate(2023, 2, 1), EndOf(2023, 2, 28)},
      {TQuickRange::LastMonth, EncodeDate(2024, 1, 15), EncodeDate(2023, 12, 1), EndOf(2023, 12, 31)},
      {TQuickRange::LastMonth, EncodeDate(2024, 5, 31), EncodeDate(2024, 4, 1), EndOf(2024, 4, 30)},
      {TQuickRange::ThisYear, EncodeDate(2024, 12, 31), EncodeDate(2024, 1, 1), EndOf(2024, 12, 31)},
      {TQuickRange::LastYear, EncodeDate(2024, 1, 1), EncodeDate(2023, 1, 1), EndOf(2023, 12, 31)},
      {TQuickRange::LastYear, EncodeDate(2001, 6, 1), EncodeDate(2000, 1, 1), EndOf(2000, 12, 31)},
  };
  for (const auto& c : cases) {
    // Both outputs start at zero, so one the call leaves unset shows up as 0 in the failure
    // message.
    TDateTime start = 0, end = 0;
    quickrange(c.Which, c.Now, start, end);
    // Comparing date strings first gives a readable failure. The exact double comparisons then
    // also check the times: midnight for the start and .999 for the end.
    EXPECT_EQ(DateToStr(start), DateToStr(c.Start)) << DateTimeToStr(c.Now);
    EXPECT_DOUBLE_EQ(start, c.Start) << DateTimeToStr(c.Now);
    EXPECT_DOUBLE_EQ(end, c.End) << DateTimeToStr(c.Now);
  }
}

}  // namespace
