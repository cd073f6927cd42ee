// DistinguishedNameValue: full names from hosts to distinguished-name records of the entry's tree, and back.
#include "values/distinguished_name_value.h"

namespace riviz {

void DistinguishedNameValue::SetFromVariant(const VARIANT& value) {
  StoreString(DnInOwnTree(RequireText(value)));
}

Variant DistinguishedNameValue::GetVariant() const {
  return Variant(FullNameInOwnTree(TextAt(static_cast<const char*>(buffer()))));
}

}  // namespace riviz
