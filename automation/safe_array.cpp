// SAFEARRAY: creation, element access, locking, resizing, copying and the SafeArray owner.
#include "automation/safe_array.h"

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "automation/bstr.h"
#include "automation/unknown.h"

namespace riviz {
namespace {

// Builds, reads, changes and frees arrays held as one descriptor plus one separate data block.
// ElementSize, whose 0 marks an unsupported type, and FeaturesFor derive the descriptor's fields
// from the element type; CountElements checks new bounds before create or redim sizes storage.
// OffsetOf turns an index list into a cell number for the element calls, while CopyElement and
// ReleaseElements hold the ownership rules for each type. cLocks counts holders of the data, and
// destroy and redim refuse to run until it is back to zero. The SafeArray owner frees its array
// through the same destroy call.
std::uint32_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// A new element type that owns something needs an entry here as well as in ElementSize,
// ReleaseElements, CopyElement and SafeArrayPutElement; SafeArrayCheckInvariants compares the
// stored flag with this result.
std::uint16_t FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
  }
}

// Measured from the start of rgsabound because sizeof(SAFEARRAY) already includes one bound. Two
// dimensions take the offset plus 2 * 8 = 16 bytes.
std::size_t DescriptorSize(std::uint32_t dims) {
  return offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
}

// Number of elements for the given bounds; false when the block would not be addressable.
bool CountElements(const SAFEARRAYBOUND* bounds, std::uint32_t dims, std::uint32_t elem_size,
                   std::size_t* count) {
  // Dimensions of 3 and 4 elements give 12. A dimension of length 0 makes the total 0, which still
  // succeeds: an array without elements is allowed and has no data block.
  std::size_t n = 1;
  for (std::uint32_t i = 0; i < dims; ++i) {
    std::size_t c = bounds[i].cElements;
    // Dividing before multiplying catches the overflow while n is still valid; the c != 0 test
    // also keeps the division defined.
    if (c != 0 && n > std::numeric_limits<std::size_t>::max() / c) return false;
    n *= c;
    // The upper bound must be representable as a 32-bit index.
    if (c != 0 && static_cast<std::int64_t>(bounds[i].lLbound) + static_cast<std::int64_t>(c) - 1 >
                      std::numeric_limits<std::int32_t>::max())
      return false;
  }
  // The same test again for the size in bytes. elem_size is the divisor, so it must not be 0.
  if (n != 0 && n > std::numeric_limits<std::size_t>::max() / elem_size) return false;
  *count = n;
  return true;
}

// Has no overflow test of its own: it relies on the stored bounds having passed CountElements at
// creation or resize.
std::size_t ElementCount(const SAFEARRAY* psa) {
  std::size_t n = 1;
  for (std::uint32_t i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
  return n;
}

// index is a flat cell number, not a caller's index, and is not range-checked here.
char* ElementAt(const SAFEARRAY* psa, std::size_t index) {
  return static_cast<char*>(psa->pvData) + index * psa->cbElements;
}

// Frees what elements [first, first + count) own and zeroes them.
void ReleaseElements(SAFEARRAY* psa, std::size_t first, std::size_t count) {
  if (!psa->pvData || count == 0) return;
  for (std::size_t i = first; i < first + count; ++i) {
    char* e = ElementAt(psa, i);
    switch (psa->vt) {
      case VT_BSTR: SysFreeString(*reinterpret_cast<BSTR*>(e)); break;
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown* u = *reinterpret_cast<IUnknown**>(e);
        if (u) u->Release();
        break;
      }
      case VT_VARIANT: VariantClear(reinterpret_cast<VARIANT*>(e)); break;
      default: break;
    }
  }
  // Zeroing turns the slots back into valid empty elements, so a later destroy of the same array
  // does not free their contents twice.
  std::memset(ElementAt(psa, first), 0, count * psa->cbElements);
}

// Copies one element from src into zeroed (or already released) storage dst.
HRESULT CopyElement(VARTYPE vt, std::uint32_t size, const void* src, void* dst) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s = *static_cast<const BSTR*>(src);
      BSTR copy = nullptr;
      if (s) {
        // Passing the length keeps text with embedded zero characters whole. A null source stays
        // null instead of becoming an empty string.
        copy = SysAllocStringLen(s, SysStringLen(s));
        if (!copy) return E_OUTOFMEMORY;
      }
      *static_cast<BSTR*>(dst) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* u = *static_cast<IUnknown* const*>(src);
      // The object is shared, not cloned: both elements point at it and each holds one reference.
      if (u) u->AddRef();
      *static_cast<IUnknown**>(dst) = u;
      return S_OK;
    }
    case VT_VARIANT:
      // VariantCopy clears its destination first, so raw storage must be made an empty VARIANT
      // before the call.
      VariantInit(static_cast<VARIANT*>(dst));
      return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
    default: std::memcpy(dst, src, size); return S_OK;
  }
}

// Offset of the element that indices name, leftmost index varying fastest.
HRESULT OffsetOf(const SAFEARRAY* psa, const std::int32_t* indices, std::size_t* offset) {
  if (!psa || !indices) return E_INVALIDARG;
  // In a 3 x 2 array with lower bounds 0, indices {1, 1} give 1 * 1 = 1, then stride becomes 3 and
  // 1 * 3 is added, so the cell is 4.
  std::size_t cell = 0;
  std::size_t stride = 1;
  for (std::uint32_t i = 0; i < psa->cDims; ++i) {
    // Bounds are stored rightmost dimension first, so index i reads the mirrored slot.
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - i];
    // Subtracted in 64 bits because the distance can exceed 32, as with index 2147483647 and lower
    // bound -1.
    std::int64_t rel = static_cast<std::int64_t>(indices[i]) - b.lLbound;
    // An empty dimension has cElements 0, so every index into it is rejected here.
    if (rel < 0 || rel >= static_cast<std::int64_t>(b.cElements)) return DISP_E_BADINDEX;
    cell += static_cast<std::size_t>(rel) * stride;
    stride *= b.cElements;
  }
  *offset = cell;
  return S_OK;
}

}  // namespace

bool SafeArrayCheckInvariants(const SAFEARRAY* psa) {
  if (!psa) return false;
  if (psa->cDims == 0) return false;
  std::uint32_t size = ElementSize(psa->vt);
  if (size == 0 || psa->cbElements != size) return false;
  // The flags must match in both directions: a missing one fails and so does an extra one. Other
  // bits of fFeatures are ignored.
  if ((psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)) !=
      FeaturesFor(psa->vt))
    return false;
  std::size_t count = 0;
  if (!CountElements(psa->rgsabound, psa->cDims, size, &count)) return false;
  return count == 0 || psa->pvData != nullptr;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t dims, const SAFEARRAYBOUND* bounds) {
  std::uint32_t size = ElementSize(vt);
  // cDims is a 16-bit field, so a larger dimension count would be cut short when stored.
  if (size == 0 || dims == 0 || dims > std::numeric_limits<std::uint16_t>::max() || !bounds)
    return nullptr;
  std::size_t count = 0;
  if (!CountElements(bounds, dims, size, &count)) return nullptr;
  auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, DescriptorSize(dims)));
  if (!psa) return nullptr;
  psa->cDims = static_cast<std::uint16_t>(dims);
  psa->fFeatures = FeaturesFor(vt);
  psa->cbElements = size;
  psa->cLocks = 0;
  psa->vt = vt;
  // Bounds of 4 and then 5 elements are stored as 5, 4. OffsetOf and the bound getters mirror
  // their dimension number to undo this.
  for (std::uint32_t i = 0; i < dims; ++i) psa->rgsabound[i] = bounds[dims - 1 - i];
  // Skipped for an empty array because calloc of zero bytes may return null, which would look like
  // a failed allocation.
  if (count != 0) {
    // Zeroed storage is a valid empty element of every type (VT_EMPTY, null BSTR, null pointer).
    psa->pvData = std::calloc(count, size);
    if (!psa->pvData) {
      std::free(psa);
      return nullptr;
    }
  }
  return psa;
}

// The initializer follows the field order of SAFEARRAYBOUND, count before lower bound, the reverse
// of the parameters here.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lbound, std::uint32_t count) {
  SAFEARRAYBOUND bound{count, lbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  // Lock while elements are released: a Release that reaches this array again must not free it.
  psa->cLocks = 1;
  ReleaseElements(psa, 0, ElementCount(psa));
  psa->cLocks = 0;
  std::free(psa->pvData);
  std::free(psa);
  return S_OK;
}

// Makes a deep copy: the descriptor is taken as bytes, then each element goes through CopyElement.
// A null source yields a null copy and S_OK.
HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!psa) return S_OK;
  if (ElementSize(psa->vt) == 0 || psa->cbElements != ElementSize(psa->vt) || psa->cDims == 0)
    return E_INVALIDARG;
  std::size_t bytes = DescriptorSize(psa->cDims);
  auto* copy = static_cast<SAFEARRAY*>(std::calloc(1, bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, psa, bytes);
  copy->cLocks = 0;
  // The memcpy also brought over the source's data pointer. It has to go before any failure path
  // runs, or destroying the copy would free the source's block.
  copy->pvData = nullptr;
  std::size_t count = ElementCount(psa);
  if (count != 0) {
    copy->pvData = std::calloc(count, psa->cbElements);
    if (!copy->pvData) {
      std::free(copy);
      return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < count; ++i) {
      HRESULT hr = CopyElement(psa->vt, psa->cbElements, ElementAt(psa, i), ElementAt(copy, i));
      if (FAILED(hr)) {
        // The remaining elements are still zero, so releasing all of them is safe.
        SafeArrayDestroy(copy);
        return hr;
      }
    }
  }
  *out = copy;
  return S_OK;
}

std::uint32_t SafeArrayGetDim(const SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

std::uint32_t SafeArrayGetElemsize(const SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt) {
  if (!psa || !vt) return E_INVALIDARG;
  *vt = psa->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, std::uint32_t dim, std::int32_t* lbound) {
  if (!psa || !lbound) return E_INVALIDARG;
  // Dimension d sits in slot cDims - d: with three dimensions, 1 reads slot 2 and 3 reads slot 0.
  // Zero would read one past the last slot.
  if (dim == 0 || dim > psa->cDims) return DISP_E_BADINDEX;
  *lbound = psa->rgsabound[psa->cDims - dim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, std::uint32_t dim, std::int32_t* ubound) {
  if (!psa || !ubound) return E_INVALIDARG;
  if (dim == 0 || dim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - dim];
  // An empty dimension reports lbound - 1, which may fall below the 32-bit range.
  std::int64_t ub =
      static_cast<std::int64_t>(b.lLbound) + static_cast<std::int64_t>(b.cElements) - 1;
  // This happens for lower bound -2147483648 with no elements, where ub is -2147483649. The other
  // end needs no test because CountElements has already limited it.
  if (ub < std::numeric_limits<std::int32_t>::min()) return DISP_E_OVERFLOW;
  *ubound = static_cast<std::int32_t>(ub);
  return S_OK;
}

// Takes no lock. A caller that keeps the address can hold SafeArrayLock to block a resize or
// destroy in the meantime.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const std::int32_t* indices, void** element) {
  if (!element) return E_INVALIDARG;
  std::size_t offset = 0;
  HRESULT hr = OffsetOf(psa, indices, &offset);
  if (FAILED(hr)) return hr;
  *element = ElementAt(psa, offset);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const std::int32_t* indices, void* out) {
  if (!out) return E_INVALIDARG;
  std::size_t offset = 0;
  HRESULT hr = OffsetOf(psa, indices, &offset);
  if (FAILED(hr)) return hr;
  // The lock keeps the block in place while AddRef or VariantCopy runs code that might reach this
  // array again.
  if (FAILED(hr = SafeArrayLock(psa))) return hr;
  hr = CopyElement(psa->vt, psa->cbElements, ElementAt(psa, offset), out);
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayGetElementVariant(SAFEARRAY* psa, const std::int32_t* indices, VARIANT* out) {
  if (!psa || !out) return E_INVALIDARG;
  if (psa->vt == VT_VARIANT) return SafeArrayGetElement(psa, indices, out);
  VARIANT v;
  VariantInit(&v);
  // Every member of the value union starts at the same address, so the element lands in place.
  HRESULT hr = SafeArrayGetElement(psa, indices, &v.dblVal);
  if (FAILED(hr)) return hr;
  // The type is set only after the element has arrived, and *out is written last, so a failure on
  // this path leaves out untouched.
  v.vt = psa->vt;
  *out = v;
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const std::int32_t* indices, const void* value) {
  std::size_t offset = 0;
  HRESULT hr = OffsetOf(psa, indices, &offset);
  if (FAILED(hr)) return hr;
  // For these types a null value is itself the new element; for the others value is an address
  // that will be read.
  bool by_value = psa->vt == VT_BSTR || psa->vt == VT_UNKNOWN || psa->vt == VT_DISPATCH;
  if (!value && !by_value) return E_INVALIDARG;
  if (FAILED(hr = SafeArrayLock(psa))) return hr;
  char* e = ElementAt(psa, offset);
  switch (psa->vt) {
    case VT_BSTR: {
      // The new text is copied before the old one is freed, so value may be the element itself.
      BSTR s = static_cast<BSTR>(const_cast<void*>(value));
      BSTR copy = nullptr;
      if (s && !(copy = SysAllocStringLen(s, SysStringLen(s)))) {
        // Leaves through break rather than return so that the unlock below still runs; the old
        // text stays in place.
        hr = E_OUTOFMEMORY;
        break;
      }
      SysFreeString(*reinterpret_cast<BSTR*>(e));
      *reinterpret_cast<BSTR*>(e) = copy;
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      auto* u = static_cast<IUnknown*>(const_cast<void*>(value));
      // Taking the new reference first matters when the same pointer is stored again: releasing
      // first could destroy the object.
      if (u) u->AddRef();
      IUnknown* old = *reinterpret_cast<IUnknown**>(e);
      *reinterpret_cast<IUnknown**>(e) = u;
      // Released after the slot has its new pointer, so code that runs inside Release finds a
      // valid element there.
      if (old) old->Release();
      break;
    }
    case VT_VARIANT:
      // The element is a live VARIANT, so it must not go through VariantInit, which would drop its
      // contents without freeing them.
      hr = VariantCopy(reinterpret_cast<VARIANT*>(e), static_cast<const VARIANT*>(value));
      break;
    default: std::memcpy(e, value, psa->cbElements); break;
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Wrapping round to 0 would make a heavily locked array look unlocked.
  if (psa->cLocks == std::numeric_limits<std::uint32_t>::max()) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Pair each success with SafeArrayUnaccessData. An array without elements gives S_OK and a null
// data pointer.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
  if (!psa || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *data = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* last_bound) {
  if (!psa || !last_bound || psa->cDims == 0) return E_INVALIDARG;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  // The rightmost dimension varies slowest, so its elements are whole blocks at the end.
  std::size_t old_count = ElementCount(psa);
  SAFEARRAYBOUND saved = psa->rgsabound[0];
  // Swapped in only so that CountElements sees the full list, then put back. The descriptor stays
  // true to the old block if the resize fails and while dropped elements are released.
  psa->rgsabound[0] = *last_bound;
  std::size_t new_count = 0;
  bool fits = CountElements(psa->rgsabound, psa->cDims, psa->cbElements, &new_count);
  psa->rgsabound[0] = saved;
  if (!fits) return E_INVALIDARG;

  // Shrinking 2 x 3 to 2 x 2 goes from 6 cells to 4, so cells 4 and 5, the last column, are
  // released.
  if (new_count < old_count) {
    // Keeps a Release that calls back from resizing or destroying the array during the loop.
    psa->cLocks = 1;
    ReleaseElements(psa, new_count, old_count - new_count);
    psa->cLocks = 0;
  }
  // Handled apart from realloc, whose result for a size of zero depends on the implementation.
  if (new_count == 0) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
  } else if (new_count != old_count) {
    // An array that was empty has a null pvData, for which realloc acts as malloc.
    void* data = std::realloc(psa->pvData, new_count * psa->cbElements);
    if (!data) {
      // A failed growth leaves the old block, elements and bounds as they were.
      if (new_count > old_count) return E_OUTOFMEMORY;
      data = psa->pvData;  // a shrink that could not move keeps the larger block
    }
    psa->pvData = data;
    if (new_count > old_count)
      std::memset(ElementAt(psa, old_count), 0, (new_count - old_count) * psa->cbElements);
  }
  // Stored last, once the block matches it. When only the lower bound changes, this is the sole
  // effect.
  psa->rgsabound[0] = *last_bound;
  return S_OK;
}

SafeArray& SafeArray::operator=(SafeArray&& o) noexcept {
  // Without this test a self-move would destroy the array it is meant to keep.
  if (this != &o) {
    Reset();
    a_ = o.Detach();
  }
  return *this;
}

SafeArray SafeArray::Vector(VARTYPE vt, std::uint32_t count, std::int32_t lbound) {
  SAFEARRAY* psa = SafeArrayCreateVector(vt, lbound, count);
  // Any null result ends up here, an unsupported element type as well as a failed allocation.
  if (!psa) throw std::bad_alloc();
  return SafeArray(psa);
}

void SafeArray::Reset() {
  if (!a_) return;
  [[maybe_unused]] HRESULT hr = SafeArrayDestroy(a_);
  assert(hr == S_OK && "an owned array must be unlocked before it is released");
  a_ = nullptr;
}

// An empty owner passes, unlike a null pointer given to SafeArrayCheckInvariants.
bool SafeArray::CheckInvariants() const { return a_ == nullptr || SafeArrayCheckInvariants(a_); }

}  // namespace riviz
