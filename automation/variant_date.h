// Automation dates (VT_DATE): calendar parts, the valid range, and text for locale 1033.
//
// A DATE counts days from 1899-12-30 00:00; the fraction is the time of day. For
// dates before that day the integer part is the (negative) day and the fraction
// still counts forward from its midnight, so -1.25 is 1899-12-29 06:00. The
// calendar is the proleptic Gregorian one; valid dates run from 100-01-01 to
// 9999-12-31. Dates carry no zone: callers decide that they are local time.
// Thread-safe: pure functions (ParseDate reads the clock for a text without a year).
#pragma once

#include <string>
#include <string_view>

#include "automation/hresult.h"
#include "automation/variant.h"

namespace riviz {

struct DateParts {
  int year = 1899;
  int month = 12;     // 1..12
  int day = 30;       // 1..31
  int hour = 0;       // 0..23
  int minute = 0;     // 0..59
  double second = 0;  // 0 up to (not including) 60
};

// True when d lies in the valid range (NaN and infinities are not).
bool IsValidDate(double d);

// The DATE of a calendar day and time; false for a day that does not exist, a
// time out of range, or a year outside 100..9999.
bool DateFromParts(const DateParts& parts, DATE* out);

// The calendar parts of d rounded to the nearest whole second; false when d is not valid.
bool PartsFromDate(DATE d, DateParts* out);

// Locale 1033 text: "12/22/2026 3:04:05 PM"; a date at midnight prints as the day
// alone ("12/22/2026"), a time on day 0 as the time alone ("3:04:05 PM"), and 0
// itself as "12:00:00 AM". Precondition: IsValidDate(d).
std::string FormatDate(DATE d);

// Reads a date, a time, or both. Accepted (blanks around and between parts allowed):
//   month/day/year and month-day-year, year of 1 or 2 digits taken as 1930..2029,
//     of 3 or 4 digits as written; month/day alone takes the current year;
//   month names, full or three letters, as "Dec 22, 2026" or "22 December 2026";
//   ISO 8601 "2026-12-22", "2026-12-22T15:04:05", "2026-12-22 15:04:05";
//   times "15:04", "15:04:05", "3:04:05 PM", "3 PM", seconds with a fraction.
// A time alone gives day 0. DISP_E_TYPEMISMATCH for anything else, including a
// day that does not exist ("2/30/2026") and a zone suffix, which a DATE cannot hold.
HRESULT ParseDate(std::string_view text, DATE* out);

}  // namespace riviz
