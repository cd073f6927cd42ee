// The automation conversion matrix: VariantChangeType and VariantChangeTypeEx for locale 1033.
//
// Every conversion builds its result in a scratch VARIANT first and installs it
// in dest only on success, so dest may equal src and a failure leaves dest as it was.
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "automation/ascii.h"
#include "automation/dispatch.h"
#include "automation/safe_array.h"
#include "automation/unknown.h"
#include "automation/variant.h"
#include "automation/variant_date.h"
#include "dircli/include/ascii_text.h"

namespace riviz {
namespace {

// A VT_CY value is a 64-bit count of ten-thousandths, so 1.5 is stored as 15000.
constexpr std::int64_t kCyScale = 10000;
// The smallest magnitude a double must reach to round to infinity as a float.
constexpr double kR4Limit = 0x1.ffffffp127;
// 2^63 as a double: the first value outside the 64-bit signed range.
constexpr double kTwo63 = 9223372036854775808.0;
// The magnitude of the lowest 64-bit signed value. RoundDecimal lets it through and DecimalToInt
// then accepts it for negative text alone.
constexpr std::uint64_t kTwo63U = 9223372036854775808ull;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number read from text, exactly: value = digits * 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  // The power of ten of the last stored digit: "1,250.5" gives digits "12505" and exponent -1.
  std::int64_t exponent = 0;
};

// Number text for locale 1033: blanks around, a leading sign, digits with ","
// between digit groups, a "." decimal point and an exponent ("1.5E+3").
bool ParseDecimal(std::string_view text, Decimal* out) {
  std::string_view t = ascii::TrimSpace(text);
  std::size_t i = 0;
  std::size_t n = t.size();
  Decimal d;
  if (i < n && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
  bool any_digit = false;
  while (i < n) {
    if (IsDigit(t[i])) {
      any_digit = true;
      if (!(d.digits.empty() && t[i] == '0')) d.digits += t[i];
      ++i;
    } else if (t[i] == ',' && any_digit && i + 1 < n && IsDigit(t[i + 1])) {
      ++i;  // a thousands separator stands between digits
    } else {
      break;
    }
  }
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && IsDigit(t[i])) {
      any_digit = true;
      if (!(d.digits.empty() && t[i] == '0')) d.digits += t[i];
      --d.exponent;
      ++i;
    }
  }
  if (!any_digit) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool neg_exp = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg_exp = t[i++] == '-';
    if (i >= n || !IsDigit(t[i])) return false;
    std::int64_t e = 0;
    for (; i < n && IsDigit(t[i]); ++i) {
      // Saturate: any exponent this large already over- or underflows every type.
      if (e < 1000000000) e = e * 10 + (t[i] - '0');
    }
    d.exponent += neg_exp ? -e : e;
  }
  if (i != n) return false;
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  if (d.digits.empty()) d.exponent = 0;
  *out = std::move(d);
  return true;
}

// |value| * 10^scale rounded half to even; false when it exceeds 2^63.
bool RoundDecimal(const Decimal& d, int scale, std::uint64_t* magnitude) {
  *magnitude = 0;
  if (d.digits.empty()) return true;
  std::int64_t n = static_cast<std::int64_t>(d.digits.size());
  std::int64_t int_len = n + d.exponent + scale;  // digits before the decimal point
  // More than 20 integer digits means at least 10^20, beyond 64 bits. The early return also keeps
  // a huge exponent such as "1E900000000" from driving the loop below.
  if (int_len > 20) return false;
  std::uint64_t m = 0;
  for (std::int64_t k = 0; k < int_len; ++k) {
    // Positions past the stored digits are the zeros that the exponent stands for: "15" with
    // exponent 2 is read as 1, 5, 0, 0.
    int digit = k < n ? d.digits[static_cast<std::size_t>(k)] - '0' : 0;
    if (__builtin_mul_overflow(m, 10u, &m) ||
        __builtin_add_overflow(m, static_cast<unsigned>(digit), &m))
      return false;
  }
  // The first dropped digit decides the rounding: "2.5" stays 2, "3.5" becomes 4 and "2.51"
  // becomes 3. With int_len 0 the value is at least 0.1 and can still round up to 1; with a
  // negative int_len it is below 0.1 and stays 0.
  if (int_len >= 0 && int_len < n) {
    char first = d.digits[static_cast<std::size_t>(int_len)];
    // Trailing zeros are stripped, so any digit after the first is a non-zero remainder.
    bool rest = int_len + 1 < n;
    if (first > '5' || (first == '5' && (rest || (m & 1)))) ++m;
  }
  if (m > kTwo63U) return false;
  *magnitude = m;
  return true;
}

// The signed integer value of number text (rounded half to even after scaling).
HRESULT DecimalToInt(const Decimal& d, int scale, std::int64_t* out) {
  std::uint64_t m = 0;
  if (!RoundDecimal(d, scale, &m)) return DISP_E_OVERFLOW;
  // Positive 2^63 is one past the largest signed value, while -2^63 fits exactly.
  if (!d.negative && m == kTwo63U) return DISP_E_OVERFLOW;
  *out = d.negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
  return S_OK;
}

// Rebuilds the number as plain text such as "125e-2" and lets from_chars round it once to the
// nearest Real. ToR4 uses the float form and GetReal the double form. The sign is left out of the
// text and applied at the end.
template <typename Real>
HRESULT DecimalToReal(const Decimal& d, Real* out) {
  if (d.digits.empty()) {
    *out = 0;
    return S_OK;
  }
  std::string text = d.digits + "e" + std::to_string(d.exponent);
  Real value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports both directions of range failure with the same code and leaves value
  // unchanged, so the size of the number has to tell them apart.
  if (ec == std::errc::result_out_of_range) {
    // Below the smallest subnormal the value reads as zero; above the largest it does not fit.
    std::int64_t adjusted = d.exponent + static_cast<std::int64_t>(d.digits.size()) - 1;
    // adjusted is the power of ten of the first digit: "1E400" gives 400 and overflows, "1E-400"
    // gives -400 and becomes zero.
    if (adjusted >= 0) return DISP_E_OVERFLOW;
    value = 0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return DISP_E_TYPEMISMATCH;
  }
  *out = d.negative ? -value : value;
  return S_OK;
}

HRESULT RealToInt64(double x, std::int64_t* out) {
  // NaN compares false with everything, so it would pass the range test below and reach a cast
  // whose result is undefined.
  if (std::isnan(x)) return DISP_E_OVERFLOW;
  double r = std::nearbyint(x);  // the default rounding mode rounds half to even
  // The bounds differ because -2^63 is a valid result and 2^63 is not. Infinities are caught here
  // too.
  if (r < -kTwo63 || r >= kTwo63) return DISP_E_OVERFLOW;
  *out = static_cast<std::int64_t>(r);
  return S_OK;
}

std::int64_t CyToInt64(std::int64_t cy) {
  std::int64_t q = cy / kCyScale;
  // The remainder takes the sign of cy because division truncates toward zero, so each sign has
  // its own rounding test below. At most one of them applies.
  std::int64_t r = cy % kCyScale;
  std::int64_t half = kCyScale / 2;
  // Half goes to the even neighbour: 25000 (2.5) gives 2, 35000 (3.5) gives 4 and -35000 gives -4.
  if (r > half || (r == half && (q & 1))) ++q;
  if (r < -half || (r == -half && (q & 1))) --q;
  return q;
}

// Real-to-text: up to `precision` significant digits, trailing zeros dropped,
// an exponent ("1E+15", "1E-05") when the plain form would need more digits.
std::string FormatReal(double v, int precision) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Negative zero also compares equal to 0, so it prints as "0" and not "-0".
  if (v == 0) return "0";
  char buf[64];
  // The precision hides binary noise: 0.1 held as a float prints as "0.1" with 7 digits, where
  // more digits would show 0.100000001490116.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
  assert(ec == std::errc());
  std::string s(buf, end);
  for (char& c : s) {
    if (c == 'e') c = 'E';
  }
  return s;
}

std::string FormatCy(std::int64_t cy) {
  bool negative = cy < 0;
  // The negation is done in unsigned arithmetic because the lowest int64 has no positive
  // counterpart.
  std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(cy) : static_cast<std::uint64_t>(cy);
  std::string s = std::to_string(m / kCyScale);
  std::uint64_t frac = m % kCyScale;
  if (frac != 0) {
    // Adding the scale forces five digits, and the first is cut off: 500 becomes "10500", then
    // "0500", then "05" once the zeros are trimmed, so 10500 prints as "1.05". The fraction is not
    // zero here, so the trimming stops at a digit.
    std::string f = std::to_string(frac + kCyScale).substr(1);  // four digits with leading zeros
    while (f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return negative ? "-" + s : s;
}

// The rules per target, over a source that is neither a reference, an array nor an object.

HRESULT GetInt64(const VARIANT& s, std::int64_t* out) {
  switch (s.vt) {
    case VT_EMPTY: *out = 0; return S_OK;
    case VT_I2: *out = s.iVal; return S_OK;
    case VT_I4: *out = s.lVal; return S_OK;
    case VT_UI1: *out = s.bVal; return S_OK;
    // VARIANT_TRUE is -1, so True converts to -1. ToInteger handles a byte target itself before
    // calling here.
    case VT_BOOL: *out = s.boolVal; return S_OK;
    case VT_R4: return RealToInt64(s.fltVal, out);
    case VT_R8: return RealToInt64(s.dblVal, out);
    case VT_DATE: return RealToInt64(s.date, out);
    case VT_CY: *out = CyToInt64(s.cyVal.int64); return S_OK;
    // Text is rounded from its exact decimal digits without passing through a double. The words
    // "True" and "False" are not numbers here and give a type mismatch.
    case VT_BSTR: {
      Decimal d;
      if (!ParseDecimal(BstrView(s.bstrVal), &d)) return DISP_E_TYPEMISMATCH;
      return DecimalToInt(d, 0, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT GetReal(const VARIANT& s, double* out) {
  switch (s.vt) {
    case VT_EMPTY: *out = 0; return S_OK;
    case VT_I2: *out = s.iVal; return S_OK;
    case VT_I4: *out = s.lVal; return S_OK;
    case VT_UI1: *out = s.bVal; return S_OK;
    case VT_BOOL: *out = s.boolVal; return S_OK;
    case VT_R4: *out = s.fltVal; return S_OK;
    case VT_R8: *out = s.dblVal; return S_OK;
    case VT_DATE: *out = s.date; return S_OK;
    // The division back to whole units happens in double, so a large currency value may lose its
    // last digits.
    case VT_CY: *out = static_cast<double>(s.cyVal.int64) / kCyScale; return S_OK;
    case VT_BSTR: {
      Decimal d;
      if (!ParseDecimal(BstrView(s.bstrVal), &d)) return DISP_E_TYPEMISMATCH;
      return DecimalToReal(d, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToInteger(const VARIANT& s, VARTYPE vt, VARIANT* out) {
  std::int64_t v = 0;
  // The status code is carried over as it is. Convert turns away error sources for the other
  // integer targets before they get here.
  if (vt == VT_I4 && s.vt == VT_ERROR) {
    v = s.scode;
  } else if (vt == VT_UI1 && s.vt == VT_BOOL) {
    v = static_cast<std::uint8_t>(s.boolVal);  // True is all bits set: 255
  } else {
    HRESULT hr = GetInt64(s, &v);
    if (FAILED(hr)) return hr;
  }
  // The range is tested after rounding, so 255.5 rounds to 256 and overflows a byte, while -0.5
  // rounds to 0 and fits.
  switch (vt) {
    case VT_I2:
      if (v < std::numeric_limits<std::int16_t>::min() ||
          v > std::numeric_limits<std::int16_t>::max())
        return DISP_E_OVERFLOW;
      out->iVal = static_cast<std::int16_t>(v);
      break;
    case VT_I4:
      if (v < std::numeric_limits<std::int32_t>::min() ||
          v > std::numeric_limits<std::int32_t>::max())
        return DISP_E_OVERFLOW;
      out->lVal = static_cast<std::int32_t>(v);
      break;
    default:  // VT_UI1
      if (v < 0 || v > 255) return DISP_E_OVERFLOW;
      out->bVal = static_cast<std::uint8_t>(v);
      break;
  }
  out->vt = vt;
  return S_OK;
}

HRESULT ToR4(const VARIANT& s, VARIANT* out) {
  float f = 0;
  if (s.vt == VT_BSTR) {
    // Read straight into single precision, so the text is rounded once.
    Decimal d;
    if (!ParseDecimal(BstrView(s.bstrVal), &d)) return DISP_E_TYPEMISMATCH;
    HRESULT hr = DecimalToReal(d, &f);
    if (FAILED(hr)) return hr;
  } else {
    double x = 0;
    HRESULT hr = GetReal(s, &x);
    if (FAILED(hr)) return hr;
    // Infinity and NaN carry over to single precision unchanged. Only a finite value that would
    // turn into infinity is an overflow.
    if (std::isfinite(x) && std::fabs(x) >= kR4Limit) return DISP_E_OVERFLOW;
    f = static_cast<float>(x);
  }
  out->vt = VT_R4;
  out->fltVal = f;
  return S_OK;
}

HRESULT ToR8(const VARIANT& s, VARIANT* out) {
  double x = 0;
  HRESULT hr = GetReal(s, &x);
  if (FAILED(hr)) return hr;
  out->vt = VT_R8;
  out->dblVal = x;
  return S_OK;
}

HRESULT ToCy(const VARIANT& s, VARIANT* out) {
  std::int64_t cy = 0;
  switch (s.vt) {
    case VT_EMPTY: break;
    // kCyScale is 64 bits wide, so this and the integer products below are computed in 64 bits.
    // Even the largest VT_I4 gives only about 2.1E+13.
    case VT_I2: cy = s.iVal * kCyScale; break;
    case VT_I4: cy = s.lVal * kCyScale; break;
    case VT_UI1: cy = s.bVal * kCyScale; break;
    case VT_BOOL: cy = s.boolVal * kCyScale; break;
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      double x = s.vt == VT_R4 ? s.fltVal : s.vt == VT_R8 ? s.dblVal : s.date;
      // Scaling comes before rounding so that four decimals survive: 1.23456 becomes 12345.6, then
      // 12346, which is 1.2346.
      HRESULT hr = RealToInt64(x * kCyScale, &cy);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_BSTR: {
      Decimal d;
      if (!ParseDecimal(BstrView(s.bstrVal), &d)) return DISP_E_TYPEMISMATCH;
      // The scale of 4 shifts the decimal point exactly, with no double in between: "1.00005" is
      // 10000.5 ten-thousandths, a true tie, and rounds to the even 10000.
      HRESULT hr = DecimalToInt(d, 4, &cy);
      if (FAILED(hr)) return hr;
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  out->vt = VT_CY;
  out->cyVal.int64 = cy;
  return S_OK;
}

HRESULT ToBool(const VARIANT& s, VARIANT* out) {
  bool b = false;
  switch (s.vt) {
    case VT_EMPTY: break;
    case VT_I2: b = s.iVal != 0; break;
    case VT_I4: b = s.lVal != 0; break;
    case VT_UI1: b = s.bVal != 0; break;
    case VT_R4: b = s.fltVal != 0; break;
    case VT_R8: b = s.dblVal != 0; break;
    case VT_DATE: b = s.date != 0; break;
    case VT_CY: b = s.cyVal.int64 != 0; break;
    case VT_BSTR: {
      std::string_view t = ascii::TrimSpace(BstrView(s.bstrVal));
      if (EqualsIgnoreCase(t, "true")) {
        b = true;
      } else if (!EqualsIgnoreCase(t, "false")) {
        Decimal d;
        if (!ParseDecimal(t, &d)) return DISP_E_TYPEMISMATCH;
        b = !d.digits.empty();
      }
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  out->vt = VT_BOOL;
  out->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ToDate(const VARIANT& s, VARIANT* out) {
  double d = 0;
  // Text must read as a date or time; number text such as "1.5" is refused. The number 1.5, by
  // contrast, is a day count and means noon on 1899-12-31.
  if (s.vt == VT_BSTR) {
    HRESULT hr = ParseDate(BstrView(s.bstrVal), &d);
    if (FAILED(hr)) return hr;
  } else {
    HRESULT hr = GetReal(s, &d);
    if (FAILED(hr)) return hr;
    // NaN and the infinities fail this test as well.
    if (!IsValidDate(d)) return DISP_E_OVERFLOW;
  }
  out->vt = VT_DATE;
  out->date = d;
  return S_OK;
}

HRESULT ToBstr(const VARIANT& s, std::uint16_t flags, VARIANT* out) {
  std::string text;
  switch (s.vt) {
    // Empty becomes a zero-length string, not an error.
    case VT_EMPTY: break;
    case VT_I2: text = std::to_string(s.iVal); break;
    case VT_I4: text = std::to_string(s.lVal); break;
    case VT_UI1: text = std::to_string(s.bVal); break;
    case VT_R4: text = FormatReal(s.fltVal, 7); break;
    case VT_R8: text = FormatReal(s.dblVal, 15); break;
    case VT_CY: text = FormatCy(s.cyVal.int64); break;
    case VT_DATE:
      // FormatDate does no range check of its own, so it has to be done before the call.
      if (!IsValidDate(s.date)) return DISP_E_OVERFLOW;
      text = FormatDate(s.date);
      break;
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL) {
        text = s.boolVal ? "True" : "False";
      } else {
        text = s.boolVal ? "-1" : "0";
      }
      break;
    default: return DISP_E_TYPEMISMATCH;
  }
  // The string is allocated after all other checks, so no earlier return can leak it. From here on
  // out owns it.
  BSTR b = SysAllocStringView(text);
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

HRESULT ToError(const VARIANT& s, VARIANT* out) {
  // Only a VT_I4 is taken as a status code. An error source asked to become an error was already
  // copied by Convert.
  if (s.vt != VT_I4) return DISP_E_TYPEMISMATCH;
  out->vt = VT_ERROR;
  out->scode = s.lVal;
  return S_OK;
}

HRESULT ToInterface(const VARIANT& s, VARTYPE vt, VARIANT* out) {
  // Empty turns into a null object pointer of the requested type.
  if (s.vt == VT_EMPTY) {
    out->vt = vt;
    out->punkVal = nullptr;
    return S_OK;
  }
  if (s.vt != VT_DISPATCH && s.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  void* p = nullptr;
  // A null pointer is not queried; it stays null and only the type tag changes.
  if (s.punkVal) {
    HRESULT hr = s.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
    if (FAILED(hr)) return hr;
  }
  out->vt = vt;
  // The pointer must be cast to the very interface that was queried for. QueryInterface added a
  // reference, and out now owns it.
  if (vt == VT_DISPATCH) {
    out->pdispVal = static_cast<IDispatch*>(p);
  } else {
    out->punkVal = static_cast<IUnknown*>(p);
  }
  return S_OK;
}

bool IsValidTarget(VARTYPE vt) {
  if (vt == VT_EMPTY || vt == VT_NULL) return true;
  if (vt & VT_BYREF) return false;
  return VariantIsValidType(vt);
}

// Declared early because Convert and ConvertObject call each other.
HRESULT Convert(VARIANT* out, const VARIANT* src, LCID lcid, std::uint16_t flags, VARTYPE vt);

// An object's value is its default member: a property get of DISPID_VALUE.
HRESULT ConvertObject(VARIANT* out, const VARIANT& s, LCID lcid, std::uint16_t flags, VARTYPE vt) {
  // VARIANT_NOVALUEPROP ends the search for a default value, and a null object has none to offer.
  if ((flags & VARIANT_NOVALUEPROP) || !s.punkVal) return DISP_E_TYPEMISMATCH;
  IDispatch* disp = nullptr;
  if (s.vt == VT_DISPATCH) {
    disp = s.pdispVal;
    // Takes a reference of its own, as QueryInterface does in the other branch, so the object
    // outlives the call and one Release below balances both paths.
    disp->AddRef();
  } else {
    void* p = nullptr;
    if (FAILED(s.punkVal->QueryInterface(IID_IDispatch, &p)) || !p) return DISP_E_TYPEMISMATCH;
    disp = static_cast<IDispatch*>(p);
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant value;
  EXCEPINFO excep{};
  std::uint32_t arg_err = 0;
  HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, value.ptr(),
                            &excep, &arg_err);
  disp->Release();
  ClearExcepInfo(&excep);
  if (FAILED(hr)) {
    // An object without a default value simply does not convert.
    bool no_value = hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME ||
                    hr == DISP_E_BADPARAMCOUNT || hr == E_NOTIMPL;
    // Other failures, such as an exception raised by the property itself, reach the caller
    // unchanged.
    return no_value ? DISP_E_TYPEMISMATCH : hr;
  }
  // The value itself is not asked for its value again, so an object returning itself cannot loop.
  return Convert(out, value.ptr(), lcid, flags | VARIANT_NOVALUEPROP, vt);
}

// Builds the converted value of src into out (raw storage, VT_EMPTY on entry).
HRESULT Convert(VARIANT* out, const VARIANT* src, LCID lcid, std::uint16_t flags, VARTYPE vt) {
  if (!VariantIsValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (!IsValidTarget(vt)) return DISP_E_BADVARTYPE;

  // A reference reads as the value it points at; the view borrows and is never cleared.
  VARIANT view;
  if (src->vt & VT_BYREF) {
    if (!src->byref) return E_INVALIDARG;
    if (src->vt == (VT_VARIANT | VT_BYREF)) {
      // One VARIANT reference is followed, but a reference to another such reference is refused,
      // which bounds the recursion. The inner VARIANT may still refer to a plain value, and the
      // nested call resolves that.
      if (src->pvarVal->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
      return Convert(out, src->pvarVal, lcid, flags, vt);
    }
    VariantInit(&view);
    view.vt = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
    if (view.vt & VT_ARRAY) {
      view.parray = *src->pparray;
    } else {
      switch (view.vt) {
        case VT_I2: view.iVal = *src->piVal; break;
        case VT_I4: view.lVal = *src->plVal; break;
        case VT_R4: view.fltVal = *src->pfltVal; break;
        case VT_R8: view.dblVal = *src->pdblVal; break;
        case VT_CY: view.cyVal = *src->pcyVal; break;
        case VT_DATE: view.date = *src->pdate; break;
        case VT_BSTR: view.bstrVal = *src->pbstrVal; break;
        case VT_DISPATCH:
        // Both interface kinds go through punkVal, and view.vt still records which one it is. No
        // reference is added, since the view only borrows.
        case VT_UNKNOWN: view.punkVal = *src->ppunkVal; break;
        case VT_ERROR: view.scode = *src->pscode; break;
        case VT_BOOL: view.boolVal = *src->pboolVal; break;
        case VT_UI1: view.bVal = *src->pbVal; break;
        default: return DISP_E_BADVARTYPE;
      }
    }
    src = &view;
  }
  const VARIANT& s = *src;

  // Any valid source converts to Empty, and out is already Empty. This stands before the Null
  // tests so that Null can become Empty too.
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_NULL) {
    if (s.vt != VT_NULL && s.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (s.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  // An equal type still needs a full copy, because the source keeps its own string, array or
  // reference. This is also the one way an array gets through, as the next line refuses any change
  // of array type.
  if (s.vt == vt) return VariantCopy(out, &s);
  if ((vt & VT_ARRAY) || (s.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  // Tested before the default-value path: an interface target wants the object itself, not the
  // value of its default member.
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return ToInterface(s, vt, out);
  if (s.vt == VT_DISPATCH || s.vt == VT_UNKNOWN) return ConvertObject(out, s, lcid, flags, vt);
  if (s.vt == VT_ERROR && vt != VT_I4) return DISP_E_TYPEMISMATCH;

  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_UI1: return ToInteger(s, vt, out);
    case VT_R4: return ToR4(s, out);
    case VT_R8: return ToR8(s, out);
    case VT_CY: return ToCy(s, out);
    case VT_BOOL: return ToBool(s, out);
    case VT_DATE: return ToDate(s, out);
    case VT_BSTR: return ToBstr(s, flags, out);
    case VT_ERROR: return ToError(s, out);
    default: return DISP_E_BADVARTYPE;
  }
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, std::uint16_t flags,
                            VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // An unknown type is let through the assertion because Convert reports it as DISP_E_BADVARTYPE.
  assert(!VariantIsValidType(src->vt) || VariantCheckInvariants(*src));
  VARIANT converted;
  // Convert needs VT_EMPTY on entry: the VT_EMPTY target returns without writing to out.
  VariantInit(&converted);
  HRESULT hr = Convert(&converted, src, lcid, flags, vt);
  if (FAILED(hr)) {
    VariantClear(&converted);
    return hr;
  }
  assert(VariantCheckInvariants(converted));
  // dest is released only now: when it is src, the old value was needed until here.
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    // dest could not be cleared, so the finished result has no owner and must be freed here.
    VariantClear(&converted);
    return hr;
  }
  *dest = converted;
  // The assignment above handed the string, array or reference in converted to dest, so converted
  // must not be cleared as well.
  return S_OK;
}

// The locale reaches only the property get on an object; the number and date text rules are the
// same for any lcid.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

}  // namespace riviz
