// CaseExactStringValue: VT_BSTR to and from a record that is the text itself.
#include "values/case_exact_string_value.h"

namespace riviz {

void CaseExactStringValue::SetFromVariant(const VARIANT& value) { StoreString(RequireText(value)); }

Variant CaseExactStringValue::GetVariant() const {
  return Variant(TextAt(static_cast<const char*>(buffer())));
}

}  // namespace riviz
