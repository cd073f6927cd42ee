// TimeStampValue: the time-stamp syntax (19), {whole seconds, event id}, as a new KrTimeStamp.
//
// The seconds follow TimeValue: a date outside what unsigned 32-bit seconds
// since 1970 can hold raises DISP_E_OVERFLOW. Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class TimeStampValue final : public Value {
 public:
  // The object rules (value.h) for KrTimeStamp; the record takes its Date as
  // seconds and its EventID.
  void SetFromVariant(const VARIANT& value) override;
  // A new KrTimeStamp (its only reference in the VARIANT) with the seconds
  // as a local-time Date and the event id.
  Variant GetVariant() const override;
};

}  // namespace riviz
