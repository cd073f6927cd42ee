// Automation dates: calendar arithmetic, locale 1033 formatting and the date/time text reader.
#include "automation/variant_date.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace riviz {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Day 0 of a DATE (1899-12-30) counted from 1970-01-01.
constexpr std::int64_t kDateEpoch = -25569;
// Valid DATE range: 100-01-01 is day -657434, 9999-12-31 is day 2958465.
constexpr double kMinDate = -657435.0;  // exclusive: day -657434 ends just above it
constexpr double kMaxDate = 2958466.0;  // exclusive
// SplitDate does not round a time past this day.
constexpr std::int64_t kLastDay = 2958465;

// Days from 1970-01-01 to a proleptic Gregorian day (eras of 400 years, March-based years).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month lengths before it regular.
  y -= m <= 2;
  // Rounds down for negative years too, so that yoe stays within 0 to 399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0 for
  // March, 31 for April, 61 for May.
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same eras and March-based years.
void CivilFromDays(std::int64_t z, int* year, int* month, int* day) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // The terms take out the leap days passed so far, so that dividing by 365 gives the right year
  // even on the last day of a leap year.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month must be 1 to 12, as it indexes the table. DateFromParts tests that before it calls.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The day index and the whole seconds of d's time of day, rounded to the nearest second.
void SplitDate(DATE d, std::int64_t* day, std::int64_t* seconds) {
  // The fraction counts forward from midnight even for negative dates: -1.25 is day -1 at 6:00.
  // Hence truncation toward zero and the absolute value.
  double whole = std::trunc(d);
  double fraction = std::fabs(d - whole);
  std::int64_t s = static_cast<std::int64_t>(std::floor(fraction * kSecondsPerDay + 0.5));
  std::int64_t index = static_cast<std::int64_t>(whole);
  if (s >= kSecondsPerDay) {
    // Rounding reached the next midnight, except on the last valid day.
    if (index == kLastDay) {
      // Holds the time at 23:59:59, since the next day would fall outside the valid range.
      s = kSecondsPerDay - 1;
    } else {
      s -= kSecondsPerDay;
      ++index;
    }
  }
  *day = index;
  *seconds = s;
}

// A cursor over text it does not own. ReadDate, ReadTime and ReadMeridiem save pos() and put it
// back when they fail, so the next form can be tried from the same place.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t p) { pos_ = p; }
  char peek() const { return done() ? '\0' : text_[pos_]; }

  bool SkipBlanks() {
    std::size_t start = pos_;
    while (!done() && IsBlank(text_[pos_])) ++pos_;
    return pos_ != start;
  }

  bool Take(char c) {
    // peek gives '\0' at the end, so without the done() test Take('\0') would succeed there and
    // step past the text.
    if (peek() != c || done()) return false;
    ++pos_;
    return true;
  }

  // Up to nine decimal digits; digits counts them.
  bool Number(int* value, int* digits) {
    std::size_t start = pos_;
    int v = 0;
    while (!done() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      // Nine digits keep v below 10^9 and within int. On this failure the position has already
      // moved, and the caller must restore it.
      if (pos_ - start == 9) return false;
      v = v * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    *digits = static_cast<int>(pos_ - start);
    *value = v;
    return *digits > 0;
  }

  // A fraction after a decimal point: ".5" gives 0.5.
  bool Fraction(double* value) {
    std::size_t start = pos_;
    double scale = 0.1;
    double v = 0;
    while (!done() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      v += (text_[pos_] - '0') * scale;
      scale /= 10;
      ++pos_;
    }
    *value = v;
    return pos_ != start;
  }

  std::string Word() {
    std::string w;
    // The cast matters because isalpha is undefined for negative char values.
    while (!done() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
      ++pos_;
    }
    return w;
  }

  static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

int MonthFromName(const std::string& word) {
  static constexpr const char* kMonths[] = {"january",   "february", "march",    "april",
                                            "may",       "june",     "july",     "august",
                                            "september", "october",  "november", "december"};
  // Gives 1 to 12, or 0 for no match. Other shortenings do not count: "sept" is not found.
  if (word.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    std::string_view full = kMonths[i];
    // The full name or its first three letters.
    if (word == full || (word.size() == 3 && full.substr(0, 3) == word)) return i + 1;
  }
  return 0;
}

// A date without a year takes it from the local clock, so the same text can give another result
// next year.
int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

int ExpandYear(int value, int digits) {
  // The number of digits decides, not the value: "29" is 2029 and "30" is 1930, but "0050" stays
  // 50 and DateFromParts later refuses it.
  if (digits > 2) return value;
  return value < 30 ? 2000 + value : 1900 + value;
}

// Holds numbers as they were read. DateFromParts checks later that such a day exists.
struct Date {
  int year;
  int month;
  int day;
};

// month/day/year, month-day-year, year/month/day, month/day; month names before or after the day.
bool ReadDate(Scanner& s, Date* out) {
  std::size_t start = s.pos();
  int a = 0, da = 0;
  if (s.Number(&a, &da)) {
    std::size_t after_first = s.pos();
    char sep = s.peek();
    int b = 0, db = 0;
    if ((sep == '/' || sep == '-') && s.Take(sep) && s.Number(&b, &db)) {
      int c = 0, dc = 0;
      // The second separator must match the first. In "12/22-2026" the rest stays unread and
      // ParseDate refuses the text.
      bool third = s.Take(sep);
      if (third && !s.Number(&c, &dc)) return s.set_pos(start), false;
      // Three or more digits in front mark a year, and that form needs all three parts.
      if (da >= 3) {
        if (!third) return s.set_pos(start), false;
        *out = {a, b, c};  // year first
      } else {
        *out = {third ? ExpandYear(c, dc) : CurrentYear(), a, b};
      }
      return true;
    }
    // "22 Dec 2026", "22-Dec-2026"
    s.set_pos(after_first);
    if (!s.Take('-')) s.SkipBlanks();
    int month = MonthFromName(s.Word());
    // Text such as "3:04 PM" ends here, and the restored position lets ReadTime try it from the
    // start.
    if (month == 0 || da > 2) return s.set_pos(start), false;
    s.Take('.');
    if (!s.Take('-')) {
      s.Take(',');
      s.SkipBlanks();
    }
    int y = 0, dy = 0;
    // With the day first the year is required: "22 Dec" alone is not a date.
    if (!s.Number(&y, &dy)) return s.set_pos(start), false;
    *out = {ExpandYear(y, dy), month, a};
    return true;
  }
  // "Dec 22, 2026", "December 22 2026", "Dec. 22"
  int month = MonthFromName(s.Word());
  if (month == 0) return s.set_pos(start), false;
  s.Take('.');
  s.SkipBlanks();
  int d = 0, dd = 0;
  // More than two digits cannot be a day, so "Dec 2026" is refused.
  if (!s.Number(&d, &dd) || dd > 2) return s.set_pos(start), false;
  std::size_t after_day = s.pos();
  s.Take(',');
  s.SkipBlanks();
  int y = 0, dy = 0;
  // A number that starts a time ("Dec 22 3:04 PM") is not the year.
  if (s.Number(&y, &dy) && s.peek() != ':') {
    *out = {ExpandYear(y, dy), month, d};
  } else {
    s.set_pos(after_day);
    *out = {CurrentYear(), month, d};
  }
  return true;
}

struct Time {
  int hour;
  int minute;
  double second;
};

// Reads an AM/PM marker if one follows; 0 none, 1 AM, 2 PM.
int ReadMeridiem(Scanner& s) {
  std::size_t start = s.pos();
  s.SkipBlanks();
  std::string w = s.Word();
  if (w == "am" || w == "a") return 1;
  if (w == "pm" || w == "p") return 2;
  // The skipped blanks are given back too, so in "3:04 Dec 22, 2026" the month is still there for
  // ReadDate.
  s.set_pos(start);
  return 0;
}

bool ReadTime(Scanner& s, Time* out, bool allow_meridiem) {
  std::size_t start = s.pos();
  int h = 0, dh = 0;
  if (!s.Number(&h, &dh) || dh > 2) return s.set_pos(start), false;
  int m = 0, dm = 0;
  double sec = 0;
  bool colon = s.Take(':');
  if (colon) {
    if (!s.Number(&m, &dm) || dm > 2) return s.set_pos(start), false;
    if (s.Take(':')) {
      int whole = 0, dsec = 0;
      if (!s.Number(&whole, &dsec) || dsec > 2) return s.set_pos(start), false;
      double fraction = 0;
      if (s.Take('.') && !s.Fraction(&fraction)) return s.set_pos(start), false;
      sec = whole + fraction;
    }
  }
  int meridiem = allow_meridiem ? ReadMeridiem(s) : 0;
  // A bare number is a time only with a marker: "3 PM" is accepted, "3" is not.
  if (!colon && meridiem == 0) return s.set_pos(start), false;
  if (meridiem != 0) {
    if (h < 1 || h > 12) return s.set_pos(start), false;
    // 12 AM becomes hour 0, 12 PM stays 12 and 3 PM becomes 15.
    h = h % 12 + (meridiem == 2 ? 12 : 0);
  }
  if (h > 23 || m > 59 || sec >= 60) return s.set_pos(start), false;
  *out = {h, m, sec};
  return true;
}

// Reads "2026-12-22", alone or followed by "T" or blanks and a 24-hour time with no AM/PM marker.
// parts may already be filled when it fails on the time.
bool ReadIso(std::string_view text, DateParts* parts) {
  Scanner s(text);
  int y = 0, dy = 0, m = 0, dm = 0, d = 0, dd = 0;
  if (!s.Number(&y, &dy) || dy != 4 || !s.Take('-') || !s.Number(&m, &dm) || dm > 2 ||
      !s.Take('-') || !s.Number(&d, &dd) || dd > 2)
    return false;
  *parts = DateParts{y, m, d, 0, 0, 0};
  if (s.done()) return true;
  if (!s.Take('T') && !s.SkipBlanks()) return false;
  Time t{};
  if (!ReadTime(s, &t, false) || !s.done()) return false;
  parts->hour = t.hour;
  parts->minute = t.minute;
  parts->second = t.second;
  return true;
}

}  // namespace

// NaN fails both comparisons and is not valid.
bool IsValidDate(double d) { return d > kMinDate && d < kMaxDate; }

bool DateFromParts(const DateParts& p, DATE* out) {
  // The order matters: the month is tested before DaysInMonth uses it as an index. The test on
  // second is written as a negation so that NaN is refused.
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || !(p.second >= 0 && p.second < 60))
    return false;
  double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kDateEpoch);
  // Time is a fraction of a day: 6:00 is 0.25. On day -1 it is subtracted, giving -1.25, which
  // SplitDate reads back as day -1 at 6:00.
  double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / kSecondsPerDay;
  // Before day 0 the fraction still counts forward from the day's midnight.
  *out = days >= 0 ? days + time : days - time;
  return true;
}

bool PartsFromDate(DATE d, DateParts* out) {
  if (!IsValidDate(d)) return false;
  std::int64_t day = 0, seconds = 0;
  // SplitDate rounds to whole seconds, so a fraction of a second given to DateFromParts does not
  // come back.
  SplitDate(d, &day, &seconds);
  DateParts p;
  CivilFromDays(day + kDateEpoch, &p.year, &p.month, &p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<double>(seconds % 60);
  *out = p;
  return true;
}

std::string FormatDate(DATE d) {
  std::int64_t day = 0, seconds = 0;
  SplitDate(d, &day, &seconds);
  char date_text[24] = "";
  char time_text[24] = "";
  // Day 0 stands for a time without a date: 0.5 prints as "12:00:00 PM", while 1 prints as
  // "12/31/1899".
  if (day != 0) {
    int y = 0, m = 0, dd = 0;
    CivilFromDays(day + kDateEpoch, &y, &m, &dd);
    std::snprintf(date_text, sizeof date_text, "%d/%d/%d", m, dd, y);
  }
  // Midnight is left out after a date but kept on day 0, so the result is never empty: 0 prints as
  // "12:00:00 AM".
  if (seconds != 0 || day == 0) {
    int h = static_cast<int>(seconds / 3600);
    int h12 = h % 12 == 0 ? 12 : h % 12;
    std::snprintf(time_text, sizeof time_text, "%d:%02d:%02d %s", h12,
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                  h < 12 ? "AM" : "PM");
  }
  if (!*date_text) return time_text;
  if (!*time_text) return date_text;
  return std::string(date_text) + " " + time_text;
}

HRESULT ParseDate(std::string_view text, DATE* out) {
  while (!text.empty() && Scanner::IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Scanner::IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return DISP_E_TYPEMISMATCH;

  DateParts parts;
  if (!ReadIso(text, &parts)) {
    Scanner s(text);
    Date date{};
    Time time{};
    bool have_date = ReadDate(s, &date);
    s.SkipBlanks();
    // When ReadDate failed it put the position back, so the time is then tried from the start of
    // the text.
    bool have_time = ReadTime(s, &time, true);
    if (!have_date && have_time) {
      s.SkipBlanks();
      have_date = ReadDate(s, &date);  // "3:04 PM 12/22/2026"
    }
    s.SkipBlanks();
    if (!s.done() || (!have_date && !have_time)) return DISP_E_TYPEMISMATCH;
    // Drops what a failed ReadIso may have written. Fields that are not read keep the defaults of
    // DateParts.
    parts = DateParts{};
    if (have_date) {
      parts.year = date.year;
      parts.month = date.month;
      parts.day = date.day;
    }
    if (have_time) {
      parts.hour = time.hour;
      parts.minute = time.minute;
      parts.second = time.second;
    }
  }
  DATE d = 0;
  // Text that is well formed but names no real day, such as "2/30/2026", is a type mismatch and
  // not an overflow. out is not written on any failure.
  if (!DateFromParts(parts, &d)) return DISP_E_TYPEMISMATCH;
  *out = d;
  return S_OK;
}

}  // namespace riviz
