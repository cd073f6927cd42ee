// VARIANT lifetime (init, clear, copy, copy by dereference) and the Variant owner.
#include "automation/variant.h"

#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

#include "automation/dispatch.h"
#include "automation/safe_array.h"
#include "automation/unknown.h"

namespace riviz {
namespace {

// Manages what a VARIANT owns, with the type tag deciding how the union is copied, checked and
// released. VariantCopy and VariantCopyInd build the new value in a temporary through DeepCopy or
// DerefCopy, and Install then clears the destination and moves the temporary in. Variant wraps
// these functions so that its destructor releases the contents exactly once, while Adopt, Detach
// and the moves pass ownership on without copying.
bool IsScalarType(VARTYPE base) {
  switch (base) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_UI1: return true;
    default: return false;
  }
}

// Size of the storage a BYREF scalar points at.
std::size_t ScalarSize(VARTYPE base) {
  switch (base) {
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR: return 4;
    default: return 8;  // VT_R8, VT_CY, VT_DATE
  }
}

// Copies what src holds into a fresh VARIANT (dest is raw storage, not cleared).
HRESULT DeepCopy(VARIANT* dest, const VARIANT* src) {
  *dest = *src;
  if (src->vt & VT_BYREF) return S_OK;  // a reference is copied as the reference
  if (src->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayCopy(src->parray, &dest->parray);
    // The assignment above also copied the source's array pointer; an empty tag keeps a later
    // clear from destroying that array.
    if (FAILED(hr)) dest->vt = VT_EMPTY;
    return hr;
  }
  switch (src->vt) {
    case VT_BSTR:
      if (src->bstrVal) {
        // The copy goes by stored length rather than up to a terminator, so embedded zero
        // characters survive. A null BSTR stays null.
        dest->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!dest->bstrVal) {
          dest->vt = VT_EMPTY;
          return E_OUTOFMEMORY;
        }
      }
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (src->punkVal) src->punkVal->AddRef();
      return S_OK;
    default: return S_OK;
  }
}

// Reads the value a BYREF src points at into a fresh VARIANT (dest is raw storage).
HRESULT DerefCopy(VARIANT* dest, const VARIANT* src) {
  VARTYPE target = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  if (!src->byref) return E_INVALIDARG;
  VariantInit(dest);
  if (target == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    // One level of indirection is resolved; a reference to a reference to a variant is not valid.
    if (inner->vt == (VT_VARIANT | VT_BYREF)) return E_INVALIDARG;
    // The caller checked only the outer tag, so the inner one is checked before it selects a union
    // member.
    if (!VariantIsValidType(inner->vt)) return DISP_E_BADVARTYPE;
    // Recursion goes one level at most, since an inner VT_VARIANT reference was refused above. A
    // reference to a VARIANT tagged VT_I4 | VT_BYREF thus ends as a plain VT_I4.
    return (inner->vt & VT_BYREF) ? DerefCopy(dest, inner) : DeepCopy(dest, inner);
  }
  if (target & VT_ARRAY) {
    HRESULT hr = SafeArrayCopy(*src->pparray, &dest->parray);
    // The tag is set only after the copy succeeds; until then dest reads as VT_EMPTY and owns
    // nothing.
    if (SUCCEEDED(hr)) dest->vt = target;
    return hr;
  }
  switch (target) {
    case VT_BSTR: {
      BSTR s = *src->pbstrVal;
      if (s && !(dest->bstrVal = SysAllocStringLen(s, SysStringLen(s)))) return E_OUTOFMEMORY;
      dest->vt = VT_BSTR;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* u = *src->ppunkVal;
      // The result owns its own reference, independent of the storage it was read from.
      if (u) u->AddRef();
      dest->punkVal = u;
      dest->vt = target;
      return S_OK;
    }
    default:
      // Union members share one address, so writing at dblVal fills whichever member the tag
      // selects. A VT_I2 copies 2 bytes and the other 6 stay zero from VariantInit.
      std::memcpy(&dest->dblVal, src->byref, ScalarSize(target));
      dest->vt = target;
      return S_OK;
  }
}

// Moves a freshly built tmp into dest, releasing dest's old contents after the copy was made.
HRESULT Install(VARIANT* dest, VARIANT* tmp) {
  // dest must hold a valid VARIANT, because its tag decides what is released. If clearing fails,
  // dest is not overwritten and tmp is released instead of leaking.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(tmp);
    return hr;
  }
  *dest = *tmp;
  assert(VariantCheckInvariants(*dest));
  return S_OK;
}

}  // namespace

bool VariantIsArrayElementType(VARTYPE vt) { return vt == VT_VARIANT || IsScalarType(vt); }

// Splits the tag into a base type (low 12 bits) and modifiers. 0x6003 gives base VT_I4 with
// VT_ARRAY and VT_BYREF, which is valid; 0x1003 carries an unknown modifier and is refused. A
// plain VT_VARIANT is refused too, as it may only be an array element or a reference target.
bool VariantIsValidType(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE mods = vt & static_cast<VARTYPE>(~VT_TYPEMASK);
  if (mods & ~(VT_ARRAY | VT_BYREF)) return false;
  if (mods & VT_ARRAY) return VariantIsArrayElementType(base);
  if (mods & VT_BYREF) return base == VT_VARIANT || IsScalarType(base);
  return base == VT_EMPTY || base == VT_NULL || IsScalarType(base);
}

bool VariantCheckInvariants(const VARIANT& v) {
  if (!VariantIsValidType(v.vt)) return false;
  if (v.vt & VT_BYREF) {
    if (!v.byref) return false;
    if (v.vt & VT_ARRAY) {
      const SAFEARRAY* psa = *v.pparray;
      // A reference may point at an array pointer that is still null.
      return !psa || (SafeArrayCheckInvariants(psa) && psa->vt == (v.vt & VT_TYPEMASK));
    }
    return true;
  }
  if (v.vt & VT_ARRAY) {
    // A null array is an array that was never given; anything else must be whole and of the tag's
    // type.
    return !v.parray ||
           (SafeArrayCheckInvariants(v.parray) && v.parray->vt == (v.vt & VT_TYPEMASK));
  }
  return true;
}

// Overwrites without releasing, so it suits raw storage or contents whose ownership has already
// moved elsewhere.
void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!VariantIsValidType(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt & VT_BYREF) {
    // The target belongs to someone else, so only the tag is reset.
    v->vt = VT_EMPTY;
    return S_OK;
  }
  if (v->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayDestroy(v->parray);
    // On failure the tag and pointer stay, so the variant still owns the array.
    if (FAILED(hr)) return hr;
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
    // The variant is emptied before Release, so code run by the release sees no stale pointer.
    IUnknown* u = v->punkVal;
    v->vt = VT_EMPTY;
    v->punkVal = nullptr;
    if (u) u->Release();
    return S_OK;
  }
  v->vt = VT_EMPTY;
  v->dblVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!VariantIsValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  VARIANT tmp;
  // Copying before dest is cleared keeps src readable even when it lies inside something dest
  // owns, such as an element of its array.
  HRESULT hr = DeepCopy(&tmp, src);
  if (FAILED(hr)) return hr;
  return Install(dest, &tmp);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!VariantIsValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  // The value is read before dest is cleared, so dest may be src itself: a VT_I4 | VT_BYREF then
  // becomes the VT_I4 it pointed at.
  VARIANT tmp;
  HRESULT hr = DerefCopy(&tmp, src);
  if (FAILED(hr)) {
    VariantClear(&tmp);
    return hr;
  }
  return Install(dest, &tmp);
}

// Delegating to Variant() zeroes the whole VARIANT first, so a narrow member leaves no stray bytes
// in the union.
Variant::Variant(std::int16_t i) : Variant() {
  v_.vt = VT_I2;
  v_.iVal = i;
}

Variant::Variant(std::int32_t i) : Variant() {
  v_.vt = VT_I4;
  v_.lVal = i;
}

Variant::Variant(float f) : Variant() {
  v_.vt = VT_R4;
  v_.fltVal = f;
}

Variant::Variant(double d) : Variant() {
  v_.vt = VT_R8;
  v_.dblVal = d;
}

Variant::Variant(CY cy) : Variant() {
  v_.vt = VT_CY;
  v_.cyVal = cy;
}

Variant::Variant(bool b) : Variant() {
  v_.vt = VT_BOOL;
  v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(std::uint8_t b) : Variant() {
  v_.vt = VT_UI1;
  v_.bVal = b;
}

Variant::Variant(std::string_view text) : Variant() {
  BSTR s = SysAllocStringView(text);
  // The delegated constructor has finished, so the destructor runs on this throw; the tag is still
  // VT_EMPTY and nothing is freed.
  if (!s) throw std::bad_alloc();
  v_.vt = VT_BSTR;
  v_.bstrVal = s;
}

Variant::Variant(Bstr&& text) : Variant() {
  v_.vt = VT_BSTR;
  v_.bstrVal = text.Detach();
}

Variant::Variant(IDispatch* d) : Variant() {
  // This reference is balanced by the Release in VariantClear.
  if (d) d->AddRef();
  v_.vt = VT_DISPATCH;
  v_.pdispVal = d;
}

Variant::Variant(IUnknown* u) : Variant() {
  if (u) u->AddRef();
  v_.vt = VT_UNKNOWN;
  v_.punkVal = u;
}

Variant Variant::Date(DATE d) {
  Variant v;
  v.v_.vt = VT_DATE;
  v.v_.date = d;
  return v;
}

Variant Variant::Error(SCODE code) {
  Variant v;
  v.v_.vt = VT_ERROR;
  v.v_.scode = code;
  return v;
}

Variant Variant::Null() {
  Variant v;
  v.v_.vt = VT_NULL;
  return v;
}

Variant Variant::Adopt(VARIANT v) {
  assert(VariantCheckInvariants(v));
  Variant out;
  // out is still empty, so overwriting it leaks nothing. The caller must not clear its own v
  // afterwards.
  out.v_ = v;
  return out;
}

Variant Variant::CopyOf(const VARIANT& v) {
  Variant out;
  // A BYREF source yields another reference, so the copy must not outlive the storage it points
  // at.
  HRESULT hr = VariantCopy(&out.v_, &v);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) throw std::invalid_argument("VARIANT of an unknown type");
  assert(out.CheckInvariants());
  return out;
}

// The source is reset without a release, because its contents now belong to this object.
Variant::Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }

Variant& Variant::operator=(Variant&& other) noexcept {
  // Without this test a self-move would release the value and then keep an empty one.
  if (this != &other) {
    VariantClear(&v_);
    v_ = other.v_;
    VariantInit(&other.v_);
  }
  return *this;
}

VARIANT Variant::Detach() {
  VARIANT v = v_;
  VariantInit(&v_);
  return v;
}

HRESULT Variant::ChangeType(VARTYPE vt, Variant* out, std::uint16_t flags) const {
  if (!out) return E_INVALIDARG;
  // Converting into a local leaves *out untouched on failure and lets out be this same object.
  Variant converted;
  HRESULT hr = VariantChangeType(&converted.v_, &v_, flags, vt);
  if (FAILED(hr)) return hr;
  assert(converted.CheckInvariants());
  *out = std::move(converted);
  return S_OK;
}

// The view borrows the string, so it is valid only until that string is freed or replaced.
std::string_view Variant::bstr_view() const {
  if (v_.vt == VT_BSTR) return BstrView(v_.bstrVal);
  if (v_.vt == (VT_BSTR | VT_BYREF) && v_.pbstrVal) return BstrView(*v_.pbstrVal);
  return {};
}

bool Variant::CheckInvariants() const { return VariantCheckInvariants(v_); }

}  // namespace riviz
