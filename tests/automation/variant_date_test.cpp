// Automation dates: calendar parts, the valid range, rounding, and reading and printing text.
#include "automation/variant_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace riviz {
namespace {

// Checks the conversions between calendar parts, DATE numbers and text against known values. A
// DATE counts days from 12/30/1899 and holds the time of day as a fraction, so 0.25 is 6:00 AM.
// The first test takes each table row both ways between parts and DATE, then feeds in parts and
// numbers that must be refused. The rounding test looks at FormatDate alone, and the reading tests
// pass text to ParseDate and check the result by printing it or splitting it into parts. A mistake
// in FormatDate therefore shows up in the reading table as well.
TEST(VariantDateTest, PartsAndDatesAgreeAcrossTheRange) {
  struct Case {
    DateParts parts;
    DATE date;
  };
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1899, 12, 31, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 0, 0, 0}, 2.0},
      {{1900, 3, 1, 0, 0, 0}, 61.0},     // 1900 has no February 29
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // before day 0 the time still counts forward
      {{2026, 12, 22, 15, 4, 5}, 46378.0 + 54245.0 / 86400},
      {{2000, 2, 29, 12, 0, 0}, 36585.5},
      {{100, 1, 1, 0, 0, 0}, -657434.0},
      {{9999, 12, 31, 23, 59, 59}, 2958465.0 + 86399.0 / 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    DATE d = 0;
    ASSERT_TRUE(DateFromParts(c.parts, &d));
    // One second is about 1.16e-5 of a day, so this tolerance is far below a second. Near 2958465
    // neighbouring doubles are about 4.7e-10 apart, which leaves room for only about two steps of
    // rounding.
    EXPECT_NEAR(d, c.date, 1e-9);
    DateParts back;
    // Starts from the table's date and not from d, so an error in one direction cannot be
    // cancelled by the same error in the other. For -1.25 the whole part -1 gives December 29 and
    // the fraction 0.25 gives 6:00.
    ASSERT_TRUE(PartsFromDate(c.date, &back));
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
    EXPECT_EQ(back.minute, c.parts.minute);
    EXPECT_EQ(back.second, c.parts.second);
  }

  DATE d = 0;
  // Each entry breaks one limit, such as February 29 in a common year, hour 24 or second 60. The
  // trace shows only the date, so the last three entries share the label 2026-1-1.
  for (DateParts bad : {DateParts{99, 12, 31}, DateParts{10000, 1, 1}, DateParts{2026, 2, 29},
                        DateParts{2026, 13, 1}, DateParts{2026, 4, 31}, DateParts{2026, 1, 1, 24},
                        DateParts{2026, 1, 1, 0, 60}, DateParts{2026, 1, 1, 0, 0, 60}}) {
    SCOPED_TRACE(std::to_string(bad.year) + "-" + std::to_string(bad.month) + "-" +
                 std::to_string(bad.day));
    EXPECT_FALSE(DateFromParts(bad, &d));
  }
  // The two finite numbers lie just outside the range: the day before 1/1/100 and the midnight
  // after 12/31/9999. NaN compares false with everything, so a check that only rejects values
  // below or above the limits would let it through.
  for (double bad : {-657435.0, 2958466.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsValidDate(bad));
    DateParts p;
    EXPECT_FALSE(PartsFromDate(bad, &p));
  }
}

TEST(VariantDateTest, TimesRoundToTheNearestSecond) {
  // 23:59:59.6 becomes the next midnight, which prints as the next day alone.
  DATE late = 46378.0 + 86399.6 / 86400;
  EXPECT_EQ(FormatDate(late), "12/23/2026");
  // 0.4 seconds rounds down to midnight, and a midnight time is left out after a date.
  EXPECT_EQ(FormatDate(46378.0 + 0.4 / 86400), "12/22/2026");
  // On the last valid day the time stops at 23:59:59 instead of leaving the range.
  EXPECT_EQ(FormatDate(2958465.0 + 86399.9 / 86400), "12/31/9999 11:59:59 PM");
  // Day -1 at 23:59:59.6 rounds into day 0.
  EXPECT_EQ(FormatDate(-1.0 - 86399.6 / 86400), "12:00:00 AM");
}

TEST(VariantDateTest, ReadsTheUsualFormsOfDateAndTime) {
  struct Case {
    const char* text;
    const char* printed;  // null: the text does not read as a date
  };
  // Two-digit years split between 29 and 30, giving 2029 and 1930. Month and day are not swapped
  // to rescue a text, so 22/12/2026 fails. The form with T takes neither AM or PM nor a time zone.
  const Case cases[] = {
      {"12/22/2026 3:04:05 PM", "12/22/2026 3:04:05 PM"},
      {"  12/22/2026   3:04:05 pm ", "12/22/2026 3:04:05 PM"},
      {"12-22-2026", "12/22/2026"},
      {"12/22/2026 12:00:00 AM", "12/22/2026"},
      {"2026-12-22", "12/22/2026"},
      {"2026-12-22T15:04:05", "12/22/2026 3:04:05 PM"},
      {"2026-12-22 15:04:05", "12/22/2026 3:04:05 PM"},
      {"2026-12-22T15:04:05.75", "12/22/2026 3:04:06 PM"},
      {"2026/12/22", "12/22/2026"},
      {"Dec 22, 2026", "12/22/2026"},
      {"december 22 2026 15:04", "12/22/2026 3:04:00 PM"},
      {"22 Dec 2026", "12/22/2026"},
      {"22-Dec-2026", "12/22/2026"},
      {"1/2/29", "1/2/2029"},
      {"1/2/30", "1/2/1930"},
      {"3:04:05 PM", "3:04:05 PM"},
      {"15:04", "3:04:00 PM"},
      {"3 PM", "3:00:00 PM"},
      {"12:00 PM", "12:00:00 PM"},
      {"12:30 AM", "12:30:00 AM"},
      {"0:00", "12:00:00 AM"},
      {"3:04 PM 12/22/2026", "12/22/2026 3:04:00 PM"},
      {"2/29/2024", "2/29/2024"},
      {"", nullptr},
      {"abc", nullptr},
      {"2/29/2026", nullptr},
      {"13/1/2026", nullptr},
      {"22/12/2026", nullptr},
      {"12/22/2026 25:00", nullptr},
      {"12/22/2026 3:60 PM", nullptr},
      {"13:00 PM", nullptr},
      {"0 AM", nullptr},
      {"2026-12-22T15:04:05Z", nullptr},
      {"2026-12-22T15:04:05+01:00", nullptr},
      {"2026-12-22T3:04 PM", nullptr},
      {"12/22/2026 and more", nullptr},
      {"12/22/10000", nullptr},
      {"Smarch 1, 2026", nullptr},
      {"12", nullptr},
      {"12.5", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A failed parse must leave this -1 in place.
    DATE d = -1;
    HRESULT hr = ParseDate(c.text, &d);
    if (!c.printed) {
      EXPECT_EQ(hr, DISP_E_TYPEMISMATCH);
      EXPECT_EQ(d, -1);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(FormatDate(d), c.printed);
  }
}

TEST(VariantDateTest, MonthAndDayAloneTakeTheCurrentYear) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // In the last text the 3 after the day belongs to the time and must not be read as a year.
  for (const char* text : {"7/4", "Jul 4", "July 4 3:04 PM"}) {
    SCOPED_TRACE(text);
    DATE d = 0;
    ASSERT_EQ(ParseDate(text, &d), S_OK);
    DateParts p;
    ASSERT_TRUE(PartsFromDate(d, &p));
    // The year can change between the two reads only at New Year's midnight.
    EXPECT_NEAR(p.year, local.tm_year + 1900, 1);
    EXPECT_EQ(p.month, 7);
    EXPECT_EQ(p.day, 4);
  }
}

}  // namespace
}  // namespace riviz
