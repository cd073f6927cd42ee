// TypedNameValue: the typed-name syntax (25), {object name, level, interval}, as a new KrTypedName.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class TypedNameValue final : public Value {
 public:
  // The object rules (value.h) for KrTypedName; the name passes unchanged
  // (it is not read as a full name).
  void SetFromVariant(const VARIANT& value) override;
  // A new KrTypedName (its only reference in the VARIANT) with name, level and interval.
  Variant GetVariant() const override;
};

}  // namespace riviz
