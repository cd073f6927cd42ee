// DistinguishedNameValue: the distinguished-name syntax (1), whose record is the dotted name within the entry's tree, as a full name in VT_BSTR.
//
// Ownership and threading as Value; the tree comes from the owner.
#pragma once

#include "values/value.h"

namespace riviz {

class DistinguishedNameValue final : public Value {
 public:
  // The text rules (an empty text raises 802), read as a full name: 821 when
  // it names no entry, 822 when it names another tree than the owner's
  // (compared without regard to case). The record is its distinguished name.
  void SetFromVariant(const VARIANT& value) override;
  // The full name of the record's distinguished name in the owner's tree.
  Variant GetVariant() const override;
};

}  // namespace riviz
