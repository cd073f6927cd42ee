// CounterValue: the integer, counter and interval syntaxes (8, 22, 27), one 32-bit record, as VT_I4.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class CounterValue final : public Value {
 public:
  // VT_I4 as given, any other type converted to it (text such as "12" too).
  void SetFromVariant(const VARIANT& value) override;
  // The record's 32 bits as VT_I4.
  Variant GetVariant() const override;
};

}  // namespace riviz
