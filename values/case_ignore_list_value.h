// CaseIgnoreListValue: the case-ignore list syntax (6), a chain of item nodes, as one VT_BSTR of the items joined by ", ".
//
// Ownership and threading as Value.
#pragma once

#include "values/value.h"

namespace riviz {

class CaseIgnoreListValue final : public Value {
 public:
  // The text rules (an empty text raises 802), cut into items at every comma
  // (comma_list.h): items come out trimmed and empty items stay. One node
  // per item, linked in order; the last node's next is null.
  void SetFromVariant(const VARIANT& value) override;
  // The items in chain order, each after ", " once the text is not empty
  // (so an empty first item leaves no leading separator); "" for no record.
  Variant GetVariant() const override;
};

}  // namespace riviz
