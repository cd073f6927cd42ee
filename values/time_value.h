// TimeValue: the time syntax (24), unsigned 32-bit seconds since 1970-01-01 00:00:00 UTC, as a local-time VT_DATE.
//
// The seconds a record can hold run from 1970-01-01 00:00:00 UTC to
// 2106-02-07 06:28:15 UTC; a date outside that span raises DISP_E_OVERFLOW
// rather than wrapping round to another date. Local time follows the
// process's time zone, daylight saving included, as the C library decides it
// for each date.
// Ownership and threading as Value.
#pragma once

#include <cstdint>

#include "values/value.h"

namespace riviz {

class TimeValue final : public Value {
 public:
  // VT_DATE as given, any other type converted to it; read as local time.
  void SetFromVariant(const VARIANT& value) override;
  Variant GetVariant() const override;

  // The seconds of a local-time date, to the nearest second; throws
  // DISP_E_OVERFLOW bare outside the span above (or for a date that is not
  // a valid automation date).
  static std::uint32_t SecondsFromDate(DATE local);
  // The local-time date of seconds.
  static DATE DateFromSeconds(std::uint32_t seconds);
};

}  // namespace riviz
