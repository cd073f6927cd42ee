// Bytes to and from one-dimensional VT_UI1 arrays, for the Data properties.
#include "values/byte_array.h"

#include <cstring>
#include <new>

#include "automation/dispatch_error.h"
#include "automation/dispatch_table.h"
#include "automation/safe_array.h"

namespace riviz {

// Copies bytes between C++ containers and automation byte arrays. BytesToVariant gives an empty
// variant for no bytes; BytesFromVariant checks type, dimension and bounds before it touches the
// data, and its result shares no memory with the argument.
Variant BytesToVariant(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Variant();
  SafeArray array = SafeArray::Vector(VT_UI1, static_cast<std::uint32_t>(bytes.size()));
  std::memcpy(array.get()->pvData, bytes.data(), bytes.size());
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  // Detach hands the array over to the variant, so the local SafeArray no longer destroys it.
  v.parray = array.Detach();
  return Variant::Adopt(v);
}

std::vector<std::uint8_t> BytesFromVariant(const VARIANT& data) {
  VARIANT value = DerefArgument(data);
  if (value.vt == VT_NULL) return {};
  if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray) ThrowHResult(DISP_E_TYPEMISMATCH);
  SAFEARRAY* array = value.parray;
  VARTYPE element = VT_EMPTY;
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &element)) ||
      element != VT_UI1) {
    ThrowHResult(DISP_E_TYPEMISMATCH);
  }
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  CheckHResult(SafeArrayGetLBound(array, 1, &lower));
  CheckHResult(SafeArrayGetUBound(array, 1, &upper));
  if (upper < lower) ThrowHResult(DISP_E_TYPEMISMATCH);
  const auto* first = static_cast<const std::uint8_t*>(array->pvData);
  // Widening to 64 bits first keeps the subtraction from overflowing; bounds 2 and 5 give 4 bytes,
  // read from the start of pvData.
  return std::vector<std::uint8_t>(first, first + (static_cast<std::int64_t>(upper) - lower + 1));
}

}  // namespace riviz
