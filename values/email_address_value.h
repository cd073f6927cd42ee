// EMailAddressValue: the e-mail address syntax (14), {type, address text}, as a new KrEMailAddress.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class EMailAddressValue final : public Value {
 public:
  // The object rules (value.h) for KrEMailAddress.
  void SetFromVariant(const VARIANT& value) override;
  // A new KrEMailAddress (its only reference in the VARIANT) with address and type.
  Variant GetVariant() const override;
};

}  // namespace riviz
