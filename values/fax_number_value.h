// FaxNumberValue: the facsimile number syntax (11), {number text, bit count, bit data}, as VT_BSTR of the number.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class FaxNumberValue final : public Value {
 public:
  // The text rules (an empty text raises 802); the record holds the number
  // with no bit data.
  void SetFromVariant(const VARIANT& value) override;
  // The number only; bit data is not shown.
  Variant GetVariant() const override;
};

}  // namespace riviz
