// CaseExactStringValue: the text syntaxes (2 to 5, 10, 20), whose record is the zero-terminated text itself, as VT_BSTR.
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class CaseExactStringValue final : public Value {
 public:
  // The text rules; an empty text raises 802. The block is the text (StoreString).
  void SetFromVariant(const VARIANT& value) override;
  Variant GetVariant() const override;
};

}  // namespace riviz
