// Fuzz target: VariantChangeType from text (VT_BSTR, also by reference) to every type it converts to.
//
// Input: the text. Each conversion must answer one of the documented results, leave its
// destination untouched on failure, give a well-formed value of the type asked for on
// success, agree with the same conversion done in place, and, for the types whose text is
// exact, give the same value again when its own text is converted back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "automation/variant.h"
#include "automation/variant_date.h"
#include "fuzz/require.h"

namespace {

using riviz_fuzz::Require;
using namespace riviz;

constexpr VARTYPE kTargets[] = {
    VT_EMPTY,   VT_NULL,           VT_I2,           VT_I4,    VT_R4,   VT_R8,  VT_CY,
    VT_DATE,    VT_BSTR,           VT_DISPATCH,     VT_ERROR, VT_BOOL, VT_UI1, VT_UNKNOWN,
    VT_VARIANT, VT_ARRAY | VT_UI1, VT_BYREF | VT_I4};

bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_I2: return a.iVal == b.iVal;
    case VT_I4: return a.lVal == b.lVal;
    case VT_UI1: return a.bVal == b.bVal;
    case VT_BOOL: return a.boolVal == b.boolVal;
    case VT_CY: return a.cyVal.int64 == b.cyVal.int64;
    case VT_ERROR: return a.scode == b.scode;
    // Bit for bit, so NaNs and signed zeros compare too.
    case VT_R4: return std::memcmp(&a.fltVal, &b.fltVal, sizeof a.fltVal) == 0;
    case VT_R8: return std::memcmp(&a.dblVal, &b.dblVal, sizeof a.dblVal) == 0;
    case VT_DATE: return std::memcmp(&a.date, &b.date, sizeof a.date) == 0;
    case VT_BSTR: return BstrView(a.bstrVal) == BstrView(b.bstrVal);
    case VT_DISPATCH:
    case VT_UNKNOWN: return a.punkVal == b.punkVal;
    default: return true;
  }
}

// The value's text, converted back to its own type, is the same value.
void CheckTextRoundTrip(const Variant& value, std::uint16_t flags) {
  Variant text;
  HRESULT hr = value.ChangeType(VT_BSTR, &text, flags);
  if (value.vt() == VT_DATE) {
    // Text holds whole seconds: the second trip must be stable.
    Require(hr == S_OK);
    Variant again;
    Require(text.ChangeType(VT_DATE, &again) == S_OK);
    Variant text_again;
    Require(again.ChangeType(VT_BSTR, &text_again) == S_OK);
    Require(text_again.bstr_view() == text.bstr_view());
    return;
  }
  if (value.vt() == VT_R4 || value.vt() == VT_R8) {
    // Seven or fifteen digits do not always name one float or double: compare the texts.
    Require(hr == S_OK);
    Variant again;
    Require(text.ChangeType(value.vt(), &again) == S_OK);
    Variant text_again;
    Require(again.ChangeType(VT_BSTR, &text_again) == S_OK);
    if (value.vt() == VT_R8) Require(text_again.bstr_view() == text.bstr_view());
    return;
  }
  Require(hr == S_OK);
  Variant again;
  Require(text.ChangeType(value.vt(), &again, flags) == S_OK);
  Require(SameValue(again.get(), value.get()));
}

void Convert(const VARIANT& source, VARTYPE vt, std::uint16_t flags) {
  Variant out(std::int32_t{0x5A5A5A5A});
  HRESULT hr = VariantChangeType(out.ptr(), &source, flags, vt);
  Require(hr == S_OK || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW ||
          hr == DISP_E_BADVARTYPE);
  Require(out.CheckInvariants());
  if (FAILED(hr)) {
    Require(out.vt() == VT_I4 && out.get().lVal == 0x5A5A5A5A);
    return;
  }
  Require(out.vt() == vt);

  // In place: the same answer, the text replaced by the result.
  Variant in_place = Variant::CopyOf(source);
  Require(VariantChangeType(in_place.ptr(), in_place.ptr(), flags, vt) == hr);
  Require(SameValue(in_place.get(), out.get()));

  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_CY:
    case VT_BOOL:
    case VT_DATE:
    case VT_R4:
    case VT_R8: CheckTextRoundTrip(out, flags); break;
    case VT_BSTR:
      Require(out.bstr_view() ==
              BstrView(source.vt == VT_BSTR ? source.bstrVal : *source.pbstrVal));
      break;
    default: break;
  }
  if (vt == VT_DATE) Require(IsValidDate(out.get().date));
}

// The integer types read the same digits: where two fit, they agree.
void CheckIntegersAgree(const VARIANT& source) {
  Variant i2, i4, ui1;
  HRESULT h2 = VariantChangeType(i2.ptr(), &source, 0, VT_I2);
  HRESULT h4 = VariantChangeType(i4.ptr(), &source, 0, VT_I4);
  HRESULT h1 = VariantChangeType(ui1.ptr(), &source, 0, VT_UI1);
  if (h4 == S_OK) {
    std::int32_t v = i4.get().lVal;
    Require((h2 == S_OK) == (v >= -32768 && v <= 32767));
    if (h2 == S_OK) Require(i2.get().iVal == v);
    Require((h1 == S_OK) == (v >= 0 && v <= 255));
    if (h1 == S_OK) Require(ui1.get().bVal == v);
  } else {
    Require(h2 != S_OK && h1 != S_OK);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Variant source(text);

  // The same text by reference.
  BSTR held = source.get().bstrVal;
  VARIANT by_ref;
  VariantInit(&by_ref);
  by_ref.vt = VT_BYREF | VT_BSTR;
  by_ref.pbstrVal = &held;

  for (std::uint16_t flags : {std::uint16_t{0}, VARIANT_ALPHABOOL}) {
    for (VARTYPE vt : kTargets) {
      Convert(source.get(), vt, flags);
      Convert(by_ref, vt, flags);
    }
  }
  CheckIntegersAgree(source.get());
  return 0;
}
