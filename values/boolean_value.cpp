// BooleanValue: VT_BOOL to and from the one-byte Boolean record.
#include "values/boolean_value.h"

namespace riviz {

void BooleanValue::SetFromVariant(const VARIANT& value) {
  Variant b = ConvertedTo(value, VT_BOOL);
  auto* record = static_cast<std::uint8_t*>(ResetBuffer(1));
  *record = b.get().boolVal != VARIANT_FALSE ? 1 : 0;
}

Variant BooleanValue::GetVariant() const {
  const auto* record = RecordAs<std::uint8_t>();
  return Variant(record != nullptr && *record != 0);
}

}  // namespace riviz
