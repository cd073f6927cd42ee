// BooleanValue: the Boolean syntax (7), a one-byte record of 0 or 1, as VT_BOOL.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class BooleanValue final : public Value {
 public:
  // VT_BOOL as given, any other type converted to it; the byte is 1 for true.
  void SetFromVariant(const VARIANT& value) override;
  // VARIANT_TRUE for a non-zero byte, else VARIANT_FALSE.
  Variant GetVariant() const override;
};

}  // namespace riviz
