// CounterValue: VT_I4 to and from the 32-bit integer record.
#include "values/counter_value.h"

#include <cstring>

namespace riviz {

void CounterValue::SetFromVariant(const VARIANT& value) {
  Variant number = ConvertedTo(value, VT_I4);
  std::int32_t n = number.get().lVal;
  std::memcpy(ResetBuffer(sizeof n), &n, sizeof n);
}

Variant CounterValue::GetVariant() const {
  std::int32_t n = 0;
  if (const auto* record = RecordAs<std::uint32_t>()) std::memcpy(&n, record, sizeof n);
  return Variant(n);
}

}  // namespace riviz
