// SAFEARRAY: automation arrays of any dimension count with bounds, and SafeArray, their owner.
//
// Elements are stored in one block in the automation memory layout (the order of
// dimensions in memory and in rgsabound is stated with SafeArrayCreate below).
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
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const std::int32_t* indices, void* out);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const std::int32_t* indices, const void* value);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const std::int32_t* indices, void** element);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Grows or shrinks the last (rightmost) dimension, freeing dropped elements.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* last_bound);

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

  // A one-dimensional VT_VARIANT array with lower bound 0: the shape of every
  // multi-valued result. Throws std::bad_alloc when out of memory.
  static SafeArray Vector(VARTYPE vt, std::uint32_t count, std::int32_t lbound = 0);

  SAFEARRAY* get() const { return a_; }
  SAFEARRAY* Detach() { SAFEARRAY* a = a_; a_ = nullptr; return a; }
  void Reset();

  // Debug-build invariants: dimension count, element size matching vt, features matching vt.
  bool CheckInvariants() const;

 private:
  SAFEARRAY* a_ = nullptr;
};

}  // namespace riviz
