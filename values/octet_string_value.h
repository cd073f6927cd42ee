// OctetStringValue: the octet-string syntax (9), {length, bytes}, as a new KrOctetString.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class OctetStringValue final : public Value {
 public:
  // The object rules (value.h) for KrOctetString; a text is read as
  // hexadecimal. The record holds a copy of its bytes (a null pointer for none).
  void SetFromVariant(const VARIANT& value) override;
  // A new KrOctetString (its only reference in the VARIANT) with the bytes.
  Variant GetVariant() const override;
};

}  // namespace riviz
