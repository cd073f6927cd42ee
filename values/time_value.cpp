// TimeValue: local-time automation dates to and from directory seconds, refusing dates the seconds cannot hold.
#include "values/time_value.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "automation/dispatch_error.h"
#include "automation/variant_date.h"

namespace riviz {

std::uint32_t TimeValue::SecondsFromDate(DATE local) {
  DateParts parts;
  if (!PartsFromDate(local, &parts)) ThrowHResult(DISP_E_OVERFLOW);
  std::tm tm{};
  tm.tm_year = parts.year - 1900;
  tm.tm_mon = parts.month - 1;
  tm.tm_mday = parts.day;
  tm.tm_hour = parts.hour;
  tm.tm_min = parts.minute;
  tm.tm_sec = static_cast<int>(std::lround(parts.second));
  tm.tm_isdst = -1;  // daylight saving as the zone's rules have it on that day
  std::time_t t = std::mktime(&tm);
  // mktime's failure value -1 is also 1969-12-31 23:59:59 UTC: out of range either way.
  if (t < 0 || static_cast<std::uint64_t>(t) > std::numeric_limits<std::uint32_t>::max()) {
    ThrowHResult(DISP_E_OVERFLOW);
  }
  return static_cast<std::uint32_t>(t);
}

DATE TimeValue::DateFromSeconds(std::uint32_t seconds) {
  std::time_t t = seconds;
  std::tm tm{};
  localtime_r(&t, &tm);
  DateParts parts;
  parts.year = tm.tm_year + 1900;
  parts.month = tm.tm_mon + 1;
  parts.day = tm.tm_mday;
  parts.hour = tm.tm_hour;
  parts.minute = tm.tm_min;
  // A leap second never reaches a DATE; 60 would be refused.
  parts.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  DATE date = 0;
  DateFromParts(parts, &date);  // every second of the span is a valid date
  return date;
}

void TimeValue::SetFromVariant(const VARIANT& value) {
  std::uint32_t seconds = SecondsFromDate(ConvertedTo(value, VT_DATE).get().date);
  std::memcpy(ResetBuffer(sizeof seconds), &seconds, sizeof seconds);
}

Variant TimeValue::GetVariant() const {
  std::uint32_t seconds = 0;
  if (const auto* record = RecordAs<std::uint32_t>()) std::memcpy(&seconds, record, sizeof seconds);
  return Variant::Date(DateFromSeconds(seconds));
}

}  // namespace riviz
