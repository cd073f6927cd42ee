// SAFEARRAY: automation arrays of any dimension count with bounds, and SafeArray, their owner.
//
// Memory layout: elements sit in one block, and the LEFTMOST index varies fastest:
// in a 2-D array a[i][j] (dimension 1 = i, dimension 2 = j) the elements run
// a[0][0], a[1][0], a[2][0], ..., a[0][1], ... The rgsabound of a created array
// holds the bounds in reverse of the order they were given: rgsabound[0] is the
// rightmost (slowest) dimension, rgsabound[cDims - 1] the leftmost. Read bounds
// through SafeArrayGetLBound/UBound (dimension 1 = leftmost) rather than from
// rgsabound. SafeArrayRedim changes rgsabound[0], so existing elements keep
// their places. Zeroed storage is a valid empty element of every type.
// Ownership: the array owns its elements (BSTRs freed,
// interfaces released, VARIANTs cleared on destroy); SafeArrayGetElement hands
// out copies the caller owns; SafeArrayPutElement copies what it is given.
// Threading: no affinity; an array is not locked against concurrent writers.
#pragma once

#include <cstdint>
#include <vector>

#include "automation/hresult.h"
#include "automation/variant.h"

namespace riviz {

struct SAFEARRAYBOUND {
  std::uint32_t cElements;
  std::int32_t lLbound;
};

inline constexpr std::uint16_t FADF_BSTR = 0x0100;
inline constexpr std::uint16_t FADF_UNKNOWN = 0x0200;
inline constexpr std::uint16_t FADF_DISPATCH = 0x0400;
inline constexpr std::uint16_t FADF_VARIANT = 0x0800;

struct SAFEARRAY {
  std::uint16_t cDims;
  std::uint16_t fFeatures;
  std::uint32_t cbElements;
  std::uint32_t cLocks;
  VARTYPE vt;  // element type
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];  // cDims entries follow
};

// Element types allowed: VT_VARIANT, VT_BSTR, VT_UI1, VT_I2, VT_I4, VT_R4, VT_R8,
// VT_CY, VT_DATE, VT_BOOL, VT_ERROR, VT_DISPATCH, VT_UNKNOWN. Null on a bad type or no memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lbound, std::uint32_t count);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);  // DISP_E_ARRAYISLOCKED while locked
HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out);
std::uint32_t SafeArrayGetDim(const SAFEARRAY* psa);
std::uint32_t SafeArrayGetElemsize(const SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt);
// dim counts from 1; DISP_E_BADINDEX for a dimension that does not exist.
HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, std::uint32_t dim, std::int32_t* lbound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, std::uint32_t dim, std::int32_t* ubound);
// indices: one per dimension, leftmost first. DISP_E_BADINDEX when out of bounds.
// GetElement: out is raw storage for one element (a VARIANT*, a BSTR*, an
// IUnknown**, a double*, ...); it is overwritten without being freed and then
// holds a copy (a new BSTR, an AddRef'd interface, a deep-copied VARIANT).
// PutElement: for VT_BSTR, VT_UNKNOWN and VT_DISPATCH value IS the BSTR or the
// interface pointer (null allowed); for every other type it points at the value.
// The old element is released after the new one is copied in.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const std::int32_t* indices, void* out);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const std::int32_t* indices, const void* value);
// The element as a VARIANT of the array's element type (an element of a VT_VARIANT
// array is copied as it is); out is raw storage, as with GetElement.
HRESULT SafeArrayGetElementVariant(SAFEARRAY* psa, const std::int32_t* indices, VARIANT* out);
// The address of the element inside the block; valid until the array is destroyed or resized.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const std::int32_t* indices, void** element);
// A locked array cannot be destroyed or resized (DISP_E_ARRAYISLOCKED). Unlock
// of an unlocked array is E_UNEXPECTED. AccessData locks and gives pvData.
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Grows or shrinks the last (rightmost) dimension, freeing dropped elements.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* last_bound);
// Debug-build invariants of a raw array (false for null): dimension count,
// element size and features matching vt, storage present when there are elements.
bool SafeArrayCheckInvariants(const SAFEARRAY* psa);

// Owner of one SAFEARRAY.
class SafeArray {
 public:
  SafeArray() = default;
  explicit SafeArray(SAFEARRAY* adopt) : a_(adopt) {}
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;
  SafeArray(SafeArray&& o) noexcept : a_(o.Detach()) {}
  SafeArray& operator=(SafeArray&& o) noexcept;
  ~SafeArray() { Reset(); }

  // A one-dimensional array of vt elements; with VT_VARIANT and lower bound 0 it is
  // the shape of every multi-valued result. Throws std::bad_alloc when out of memory.
  static SafeArray Vector(VARTYPE vt, std::uint32_t count, std::int32_t lbound = 0);

  SAFEARRAY* get() const { return a_; }
  SAFEARRAY* Detach() {
    SAFEARRAY* a = a_;
    a_ = nullptr;
    return a;
  }
  void Reset();

  // Debug-build invariants: dimension count, element size matching vt, features matching vt.
  bool CheckInvariants() const;

 private:
  SAFEARRAY* a_ = nullptr;
};

}  // namespace riviz
