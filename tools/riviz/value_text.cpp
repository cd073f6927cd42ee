// Text and JSON forms of field values.
#include "tools/riviz/value_text.h"

#include <cstdint>
#include <span>

#include "automation/hex_text.h"
#include "automation/safe_array.h"
#include "tools/riviz/json_line.h"
#include "tools/riviz/late_call.h"

namespace riviz::cli {
namespace {

// Turns field values into text for display or JSON. ValueText and ValueJson each resolve a
// by-reference variant first, then choose by its type; ValueJson hands what it does not write
// itself to ValueText and quotes the outcome. ValueText sends byte arrays to HexOf and calls
// itself on the elements ElementsOf delivers. Printable stands apart: nothing here applies it, so
// ValueText's result can still hold control characters.
std::string HexOf(SAFEARRAY* bytes) {
  std::int32_t lower = 0, upper = -1;
  if (SafeArrayGetDim(bytes) != 1 || FAILED(SafeArrayGetLBound(bytes, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(bytes, 1, &upper)) || upper < lower) {
    return "";
  }
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(bytes, &data))) return "";
  // Both bounds are inclusive: 0 and 3 give a span of 4 bytes.
  std::string text = FormatHexBytes(std::span(static_cast<const std::uint8_t*>(data),
                                              static_cast<std::size_t>(upper - lower) + 1));
  SafeArrayUnaccessData(bytes);
  return text;
}

}  // namespace

std::string ValueText(const VARIANT& raw) {
  Variant value;
  if (FAILED(VariantCopyInd(value.ptr(), &raw))) return "";
  switch (value.vt()) {
    case VT_EMPTY:
    case VT_NULL: return "";
    case VT_BSTR: return std::string(value.bstr_view());
    case VT_BOOL: return value.get().boolVal != VARIANT_FALSE ? "True" : "False";
    case VT_DISPATCH: {
      // A structured value object: its text form, the one a script prints.
      if (!value.get().pdispVal) return "";
      try {
        return TextOf(Get(value.get().pdispVal, "_Value"));
      } catch (const CallError& error) {
        if (error.code() != DISP_E_UNKNOWNNAME) throw;
      }
      return TextOf(value);
    }
    case VT_ARRAY | VT_UI1: return HexOf(value.get().parray);
    default:
      if (value.vt() & VT_ARRAY) {
        std::string joined;
        for (const Variant& element : ElementsOf(value)) {
          if (!joined.empty()) joined += ", ";
          joined += ValueText(element.get());
        }
        return joined;
      }
      return TextOf(value);
  }
}

std::string ValueJson(const VARIANT& raw) {
  Variant value;
  if (FAILED(VariantCopyInd(value.ptr(), &raw))) return "null";
  switch (value.vt()) {
    case VT_NULL: return "null";
    case VT_BOOL: return value.get().boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_I2: return std::to_string(value.get().iVal);
    case VT_I4: return std::to_string(value.get().lVal);
    case VT_UI1: return std::to_string(value.get().bVal);
    default: return JsonString(ValueText(value.get()));
  }
}

std::vector<Variant> ElementsOf(const Variant& value) {
  std::vector<Variant> elements;
  if (value.vt() != (VT_ARRAY | VT_VARIANT)) {
    elements.push_back(value.Copy());
    return elements;
  }
  SAFEARRAY* array = value.get().parray;
  std::int32_t lower = 0, upper = -1;
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return elements;
  }
  for (std::int32_t i = lower; i <= upper; ++i) {
    Variant element;
    // An element that cannot be fetched is left out, so a position in the list need not match the
    // array index.
    if (SUCCEEDED(SafeArrayGetElement(array, &i, element.ptr())))
      elements.push_back(std::move(element));
  }
  return elements;
}

}  // namespace riviz::cli
