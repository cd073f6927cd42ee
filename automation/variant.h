// VARIANT, the automation value, with its C-style operations and Variant, its owner.
//
// Ownership: a VARIANT owns what it holds (a BSTR, an array, one reference on an
// interface) unless VT_BYREF is set, in which case it only points at storage
// that someone else owns. VariantClear releases what is owned and leaves
// VT_EMPTY. Variant is the C++ owner: it clears on destruction, copies only by
// a named call, and has one explicit constructor per kind of value.
// Threading: values carry no thread affinity; interfaces they hold do (see unknown.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/bstr.h"
#include "automation/hresult.h"

namespace riviz {

class IUnknown;
class IDispatch;
struct SAFEARRAY;

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;  // days since 1899-12-30, fraction = time of day
using LCID = std::uint32_t;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_EN_US = 1033;

// Currency: a 64-bit integer scaled by 10,000.
struct CY {
  std::int64_t int64;
};

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_TYPEMASK = 0x0FFF,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

// Flags of VariantChangeType.
inline constexpr std::uint16_t VARIANT_NOVALUEPROP = 0x01;
inline constexpr std::uint16_t VARIANT_ALPHABOOL = 0x02;

struct VARIANT {
  VARTYPE vt;
  std::uint16_t reserved1;
  std::uint16_t reserved2;
  std::uint16_t reserved3;
  union {
    std::int16_t iVal;
    std::int32_t lVal;
    float fltVal;
    double dblVal;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IDispatch* pdispVal;
    IUnknown* punkVal;
    SCODE scode;
    VARIANT_BOOL boolVal;
    std::uint8_t bVal;
    SAFEARRAY* parray;
    std::int16_t* piVal;
    std::int32_t* plVal;
    float* pfltVal;
    double* pdblVal;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IDispatch** ppdispVal;
    IUnknown** ppunkVal;
    SCODE* pscode;
    VARIANT_BOOL* pboolVal;
    std::uint8_t* pbVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};

void VariantInit(VARIANT* v);
// Releases what v owns and leaves VT_EMPTY. DISP_E_BADVARTYPE for an unknown type.
HRESULT VariantClear(VARIANT* v);
// Deep copy: BSTRs and arrays are duplicated, interfaces AddRef'd; BYREF copies the pointer.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a BYREF source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// True for the tags a VARIANT may carry: a scalar type, VT_EMPTY, VT_NULL, an
// array of an element type (safe_array.h), or a reference to a scalar, an array
// or a VARIANT.
bool VariantIsValidType(VARTYPE vt);
// True for the element types an array may have: VT_VARIANT or a scalar type.
bool VariantIsArrayElementType(VARTYPE vt);
// Debug-build invariants of a raw VARIANT: a valid tag, a non-null target when
// BYREF, an array whose element type and shape agree with the tag.
bool VariantCheckInvariants(const VARIANT& v);
// The automation conversion rules (locale 1033). dest may equal src. On failure
// dest is left unchanged: DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, DISP_E_BADVARTYPE.
//  - A BYREF source converts as the value it points at; the result never is BYREF.
//  - Text to numbers: blanks around, a leading sign, "," between digit groups, "."
//    and an exponent; anything else is DISP_E_TYPEMISMATCH. Text and reals round
//    half to even into integers ("2.5" -> 2, "3.5" -> 4) and currency (4 places),
//    exactly from the digits of the text.
//  - A value outside the target's range is DISP_E_OVERFLOW (300 to VT_UI1,
//    "2147483648" to VT_I4, 1e40 to VT_R4, a DATE outside 100..9999).
//  - VT_BOOL: numbers are true when non-zero; text "True"/"False" in any case or
//    numeric text. True converts to -1 (255 as VT_UI1); to text it is "-1"/"0",
//    or "True"/"False" with VARIANT_ALPHABOOL.
//  - Reals print with up to 15 (VT_R8) or 7 (VT_R4) significant digits, trailing
//    zeros dropped, "1E+15" / "1E-05" beyond the plain range; currency with up to
//    four decimals; dates as variant_date.h describes.
//  - VT_EMPTY converts to 0, "", False, date 0 and a null interface; VT_NULL only
//    to VT_NULL and VT_EMPTY; only VT_NULL and VT_EMPTY convert to VT_NULL; any
//    type converts to VT_EMPTY.
//  - VT_ERROR converts only to VT_ERROR and VT_I4 (the code); only VT_I4 converts to VT_ERROR.
//  - VT_DISPATCH and VT_UNKNOWN meet by QueryInterface (its failure, such as
//    E_NOINTERFACE, is returned). An object converts to any other type through its
//    default member (a property get of DISPID_VALUE, whose value is not asked for
//    its own value again); VARIANT_NOVALUEPROP refuses that with DISP_E_TYPEMISMATCH,
//    as does an object without a default member; other errors of the get pass on.
//  - Arrays convert only to their own type (a copy).
// VariantChangeTypeEx applies the locale 1033 rules whatever lcid says: 8-bit
// texts of this platform are read and written in that one form.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, std::uint16_t flags,
                            VARTYPE vt);

// Owner of one VARIANT. Layout-compatible with VARIANT, so a Variant* may be
// passed where a VARIANT* is expected.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  explicit Variant(std::int16_t i);
  explicit Variant(std::int32_t i);
  explicit Variant(float f);
  explicit Variant(double d);
  explicit Variant(CY cy);
  explicit Variant(bool b);
  explicit Variant(std::uint8_t b);
  explicit Variant(std::string_view text);  // VT_BSTR, copied
  explicit Variant(const char* text) : Variant(std::string_view(text ? text : "")) {}
  explicit Variant(Bstr&& text);   // VT_BSTR, adopted
  explicit Variant(IDispatch* d);  // VT_DISPATCH, AddRef'd (null allowed)
  explicit Variant(IUnknown* u);   // VT_UNKNOWN, AddRef'd (null allowed)
  Variant(const void*) = delete;   // no silent pointer-to-bool
  static Variant Date(DATE d);
  static Variant Error(SCODE code);  // VT_ERROR
  static Variant Missing() {
    return Error(static_cast<SCODE>(0x80020004u));
  }  // optional arg left out
  static Variant Null();
  static Variant Adopt(VARIANT v);  // takes ownership of v's contents
  // Deep copy; throws std::bad_alloc when out of memory, std::invalid_argument
  // for a VARIANT whose tag is not a valid type.
  static Variant CopyOf(const VARIANT& v);

  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { VariantClear(&v_); }

  VARTYPE vt() const { return v_.vt; }
  const VARIANT& get() const { return v_; }
  VARIANT* ptr() { return &v_; }  // for [out] parameters: clear first
  VARIANT* Receive() {
    Clear();
    return &v_;
  }
  VARIANT Detach();  // hands the contents over, leaves VT_EMPTY
  void Clear() { VariantClear(&v_); }
  Variant Copy() const { return CopyOf(v_); }

  // Converted copy by the automation rules; the HRESULT tells why it failed.
  HRESULT ChangeType(VARTYPE vt, Variant* out, std::uint16_t flags = 0) const;

  // Accessors that check the type; empty/zero defaults when it does not match.
  std::string_view bstr_view() const;  // VT_BSTR (or BYREF BSTR) text, else empty

  // Debug-build invariants: the tag is a known type, BYREF never owns, arrays are valid.
  bool CheckInvariants() const;

 private:
  VARIANT v_;
};

static_assert(sizeof(Variant) == sizeof(VARIANT));

}  // namespace riviz
