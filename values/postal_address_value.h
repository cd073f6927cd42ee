// PostalAddressValue: the postal-address syntax (18), six line texts, as a new KrPostalAddress.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class PostalAddressValue final : public Value {
 public:
  // The object rules (value.h) for KrPostalAddress; the record holds its six lines.
  void SetFromVariant(const VARIANT& value) override;
  // A new KrPostalAddress (its only reference in the VARIANT) with the six lines.
  Variant GetVariant() const override;
};

}  // namespace riviz
