// SAFEARRAY: bounds and layout in 1 to 3 dimensions, element ownership, locks, resizing, copies.
#include "automation/safe_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/automation/counting_object.h"

namespace riviz {
namespace {

using testing::CountingObject;

// Builds an array of any rank from a list of {element count, lower bound} pairs, leftmost
// dimension first. A null result is recorded as a non-fatal failure, because ASSERT macros cannot
// be used in a function that returns a value, so the calling test still goes on with the wrapper.
SafeArray Make(VARTYPE vt, std::vector<SAFEARRAYBOUND> bounds) {
  SafeArray a(SafeArrayCreate(vt, static_cast<std::uint32_t>(bounds.size()), bounds.data()));
  EXPECT_NE(a.get(), nullptr);
  return a;
}

TEST(SafeArrayTest, ReportsBoundsOfEveryDimensionLeftmostFirst) {
  // dimension 1: 2..4, dimension 2: -1..0, dimension 3: 10..13
  SafeArray a = Make(VT_I4, {{3, 2}, {2, -1}, {4, 10}});
  EXPECT_EQ(SafeArrayGetDim(a.get()), 3u);
  EXPECT_EQ(SafeArrayGetElemsize(a.get()), 4u);
  // The API numbers dimensions from 1 while these tables start at 0, hence dim - 1 below. An upper
  // bound is lower bound + count - 1, so dimension 3 ends at 10 + 4 - 1 = 13.
  const std::int32_t lower[] = {2, -1, 10};
  const std::int32_t upper[] = {4, 0, 13};
  for (std::uint32_t dim = 1; dim <= 3; ++dim) {
    SCOPED_TRACE(dim);
    std::int32_t lb = 0, ub = 0;
    ASSERT_EQ(SafeArrayGetLBound(a.get(), dim, &lb), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a.get(), dim, &ub), S_OK);
    EXPECT_EQ(lb, lower[dim - 1]);
    EXPECT_EQ(ub, upper[dim - 1]);
  }
  std::int32_t x = 0;
  // 0 and 4 are the nearest numbers outside the valid dimensions 1 to 3.
  EXPECT_EQ(SafeArrayGetLBound(a.get(), 0, &x), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a.get(), 4, &x), DISP_E_BADINDEX);
  EXPECT_TRUE(a.CheckInvariants());

  // An empty dimension ends one below its lower bound and has no element to reach.
  SafeArray empty = Make(VT_VARIANT, {{0, 0}});
  ASSERT_EQ(SafeArrayGetUBound(empty.get(), 1, &x), S_OK);
  EXPECT_EQ(x, -1);
  Variant out;
  std::int32_t zero = 0;
  // Index 0 equals the lower bound but lies above the upper bound of -1, so even the first
  // position is refused.
  EXPECT_EQ(SafeArrayGetElement(empty.get(), &zero, out.ptr()), DISP_E_BADINDEX);
}

TEST(SafeArrayTest, LeftmostIndexVariesFastestInMemory) {
  // 2-D, 3 x 2 with lower bounds 1 and 5.
  SafeArray two = Make(VT_I4, {{3, 1}, {2, 5}});
  for (std::int32_t i = 1; i <= 3; ++i) {
    for (std::int32_t j = 5; j <= 6; ++j) {
      std::int32_t idx[] = {i, j};
      // The value spells its own index: (2, 6) holds 2 * 10 + 6 = 26, so a misplaced cell shows
      // where it came from.
      std::int32_t value = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(two.get(), idx, &value), S_OK);
    }
  }
  std::int32_t* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(two.get(), reinterpret_cast<void**>(&data)), S_OK);
  // One step in memory is one step of the first index: 15, 25, 35 are i = 1..3 at j = 5, then the
  // run repeats for j = 6. With the last index fastest, the data would begin 15, 16, 25.
  const std::int32_t expected2[] = {15, 25, 35, 16, 26, 36};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], expected2[k]) << "cell " << k;
  ASSERT_EQ(SafeArrayUnaccessData(two.get()), S_OK);

  // 3-D, 2 x 3 x 4 from 0: cell = i + 2 * (j + 3 * k).
  SafeArray three = Make(VT_R8, {{2, 0}, {3, 0}, {4, 0}});
  double* base = nullptr;
  // The lock taken here is held for the whole loop. It keeps base valid for the pointer comparison
  // and shows that elements can be put and got while the array is locked.
  ASSERT_EQ(SafeArrayAccessData(three.get(), reinterpret_cast<void**>(&base)), S_OK);
  for (std::int32_t i = 0; i < 2; ++i) {
    for (std::int32_t j = 0; j < 3; ++j) {
      for (std::int32_t k = 0; k < 4; ++k) {
        std::int32_t idx[] = {i, j, k};
        double value = i * 100 + j * 10 + k;
        ASSERT_EQ(SafeArrayPutElement(three.get(), idx, &value), S_OK);
        void* p = nullptr;
        ASSERT_EQ(SafeArrayPtrOfIndex(three.get(), idx, &p), S_OK);
        // base is a double pointer, so the offset counts cells and not bytes. For example (1, 2,
        // 3) is cell 1 + 2 * (2 + 3 * 3) = 23, the last of 24.
        EXPECT_EQ(p, base + i + 2 * (j + 3 * k));
        double back = 0;
        ASSERT_EQ(SafeArrayGetElement(three.get(), idx, &back), S_OK);
        EXPECT_EQ(back, value);
      }
    }
  }
  ASSERT_EQ(SafeArrayUnaccessData(three.get()), S_OK);
}

TEST(SafeArrayTest, IndexOutsideAnyDimensionIsBadIndex) {
  SafeArray a = Make(VT_I2, {{2, 1}, {3, -1}, {1, 7}});  // 1..2, -1..1, 7..7
  struct Case {
    const char* name;
    std::int32_t idx[3];
  };
  // Each row has exactly one index out of range, so a check missing for one dimension cannot hide
  // behind another. In the last row, index minus lower bound (INT32_MIN - 7) does not fit 32 bits,
  // which catches a range check done with wrapping arithmetic.
  const Case cases[] = {
      {"first below", {0, 0, 7}},     {"first above", {3, 0, 7}}, {"second below", {1, -2, 7}},
      {"second above", {1, 2, 7}},    {"third below", {1, 0, 6}}, {"third above", {2, 1, 8}},
      {"far out", {1, 0, INT32_MIN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int16_t v = 5;
    void* p = nullptr;
    EXPECT_EQ(SafeArrayPutElement(a.get(), c.idx, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(a.get(), c.idx, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPtrOfIndex(a.get(), c.idx, &p), DISP_E_BADINDEX);
  }
  // The highest valid index in each dimension, as a counterpart to the rows that miss by one.
  std::int32_t corner[] = {2, 1, 7};
  std::int16_t v = 9;
  EXPECT_EQ(SafeArrayPutElement(a.get(), corner, &v), S_OK);
  EXPECT_EQ(a.get()->cLocks, 0u);  // element access leaves no lock behind
}

TEST(SafeArrayTest, CreateRefusesBadTypesShapesAndSizes) {
  SAFEARRAYBOUND one{1, 0};
  // VT_EMPTY and VT_NULL carry no value to store, 99 is not a usable type, and VT_ARRAY is a flag
  // that may not be part of an element type.
  for (VARTYPE vt : {VARTYPE{VT_EMPTY}, VARTYPE{VT_NULL}, VARTYPE{99}, VARTYPE(VT_I4 | VT_ARRAY)}) {
    SCOPED_TRACE(vt);
    EXPECT_EQ(SafeArrayCreate(vt, 1, &one), nullptr);
  }
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &one), nullptr);
  // Element counts and byte sizes that do not fit in memory's address range.
  SAFEARRAYBOUND huge[] = {{0x7FFFFFFFu, 0}, {0x7FFFFFFFu, 0}, {0x7FFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 3, huge), nullptr);
  // Two dimensions give about 2^62 cells. That count still fits 64 bits, but multiplied by the
  // size of a VARIANT it does not, so the byte size needs a check apart from the cell count.
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
  SAFEARRAYBOUND past_end{2, INT32_MAX};  // the upper bound would not fit an index
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, &past_end), nullptr);

  struct Size {
    VARTYPE vt;
    std::uint32_t bytes;
  };
  // Pointer-like elements and VARIANT use sizeof because their width depends on the platform; the
  // others have a fixed width.
  const Size sizes[] = {{VT_UI1, 1},
                        {VT_I2, 2},
                        {VT_BOOL, 2},
                        {VT_I4, 4},
                        {VT_R4, 4},
                        {VT_ERROR, 4},
                        {VT_R8, 8},
                        {VT_CY, 8},
                        {VT_DATE, 8},
                        {VT_BSTR, sizeof(BSTR)},
                        {VT_UNKNOWN, sizeof(void*)},
                        {VT_DISPATCH, sizeof(void*)},
                        {VT_VARIANT, sizeof(VARIANT)}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.vt);
    SafeArray a = SafeArray::Vector(s.vt, 2);
    EXPECT_EQ(SafeArrayGetElemsize(a.get()), s.bytes);
    VARTYPE vt = 0;
    ASSERT_EQ(SafeArrayGetVartype(a.get(), &vt), S_OK);
    EXPECT_EQ(vt, s.vt);
    EXPECT_TRUE(a.CheckInvariants());
  }
}

TEST(SafeArrayTest, ElementsAreCopiedInAndOutAndReleasedWithTheArray) {
  // obj starts with one reference of its own, so refs() - 1 is the number held by others.
  CountingObject obj;
  {
    SafeArray objects = SafeArray::Vector(VT_DISPATCH, 2);
    std::int32_t i = 0;
    // For object and text elements the put takes the pointer itself, whereas numbers and VARIANTs
    // are passed by address. The get always writes through an address, here that of got.
    ASSERT_EQ(SafeArrayPutElement(objects.get(), &i, static_cast<IDispatch*>(&obj)), S_OK);
    i = 1;
    ASSERT_EQ(SafeArrayPutElement(objects.get(), &i, static_cast<IDispatch*>(&obj)), S_OK);
    // One reference of obj's own and one for each of the two elements.
    EXPECT_EQ(obj.refs(), 3);
    ASSERT_EQ(SafeArrayPutElement(objects.get(), &i, nullptr), S_OK);  // overwriting releases
    EXPECT_EQ(obj.refs(), 2);
    IDispatch* got = nullptr;
    i = 0;
    ASSERT_EQ(SafeArrayGetElement(objects.get(), &i, &got), S_OK);
    EXPECT_EQ(got, &obj);
    // The get added a reference for the caller, beside obj's own and the one in element 0, so got
    // has to be released by hand.
    EXPECT_EQ(obj.refs(), 3);
    got->Release();
  }
  // Leaving the scope destroyed the array, which released the reference in element 0.
  EXPECT_EQ(obj.refs(), 1);

  SafeArray texts = SafeArray::Vector(VT_BSTR, 1, 1);
  Bstr mine("Description");
  std::int32_t one = 1;
  ASSERT_EQ(SafeArrayPutElement(texts.get(), &one, mine.get()), S_OK);
  BSTR* slot = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(texts.get(), &one, reinterpret_cast<void**>(&slot)), S_OK);
  // slot points into the array's storage. The string found there is a copy, so mine and the array
  // each free their own.
  EXPECT_NE(*slot, mine.get());
  // Putting an element's own text back onto it must not read freed memory.
  ASSERT_EQ(SafeArrayPutElement(texts.get(), &one, *slot), S_OK);
  Bstr out;
  ASSERT_EQ(SafeArrayGetElement(texts.get(), &one, out.Receive()), S_OK);
  EXPECT_EQ(out.view(), "Description");
  EXPECT_NE(out.get(), *slot);

  SafeArray values = SafeArray::Vector(VT_VARIANT, 1);
  std::int32_t zero = 0;
  Variant v("x");
  // A VARIANT element is copied in depth: the text inside it gets a new string on the way in and
  // again on the way out.
  ASSERT_EQ(SafeArrayPutElement(values.get(), &zero, &v.get()), S_OK);
  Variant back;
  ASSERT_EQ(SafeArrayGetElement(values.get(), &zero, back.ptr()), S_OK);
  EXPECT_EQ(back.bstr_view(), "x");
  EXPECT_NE(back.get().bstrVal, v.get().bstrVal);
}

TEST(SafeArrayTest, ElementsOfAnyTypeReadAsVariants) {
  // numbers has indexes 1 and 2 while the other two arrays have only index 0, which is why both
  // one and zero are used below.
  SafeArray numbers = SafeArray::Vector(VT_I2, 2, 1);
  SafeArray texts = SafeArray::Vector(VT_BSTR, 1);
  SafeArray values = SafeArray::Vector(VT_VARIANT, 1);
  std::int32_t one = 1, zero = 0;
  std::int16_t n = -7;
  Bstr text("CN");
  Variant flag(true);
  ASSERT_EQ(SafeArrayPutElement(numbers.get(), &one, &n), S_OK);
  ASSERT_EQ(SafeArrayPutElement(texts.get(), &zero, text.get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(values.get(), &zero, &flag.get()), S_OK);

  Variant v;
  ASSERT_EQ(SafeArrayGetElementVariant(numbers.get(), &one, v.ptr()), S_OK);
  EXPECT_EQ(v.vt(), VT_I2);
  EXPECT_EQ(v.get().iVal, -7);
  ASSERT_EQ(SafeArrayGetElementVariant(texts.get(), &zero, v.Receive()), S_OK);
  EXPECT_EQ(v.bstr_view(), "CN");
  EXPECT_NE(v.get().bstrVal, text.get());
  // An element that is itself a VARIANT comes out as its content, here VT_BOOL, and is not wrapped
  // in a second VARIANT.
  ASSERT_EQ(SafeArrayGetElementVariant(values.get(), &zero, v.Receive()), S_OK);
  EXPECT_EQ(v.vt(), VT_BOOL);
  EXPECT_EQ(SafeArrayGetElementVariant(numbers.get(), &zero, v.Receive()), DISP_E_BADINDEX);
  // v held a Boolean before the failed call and is empty after it, so no stale value can be taken
  // for an element.
  EXPECT_EQ(v.vt(), VT_EMPTY);
}

TEST(SafeArrayTest, LocksGuardDestroyAndResize) {
  // A raw pointer is used instead of the wrapper because the test destroys the array itself and
  // checks the result.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 2);
  // A new array has a lock count of 0, so there is nothing to undo and the count must not go below
  // zero.
  ASSERT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  // This is the second lock, after the one taken by SafeArrayAccessData. Both have to be released
  // before the array can be resized or destroyed.
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  SAFEARRAYBOUND bigger{4, 0};
  // The array has to survive both refusals, since the calls below go on using it.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayRedim(psa, &bigger), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayRedim(psa, &bigger), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayTest, RedimOfLastDimensionKeepsPlacesAndReleasesDropped) {
  CountingObject obj;
  SafeArray a = Make(VT_VARIANT, {{2, 0}, {2, 0}});  // 2 x 2
  for (std::int32_t i = 0; i < 2; ++i) {
    for (std::int32_t j = 0; j < 2; ++j) {
      std::int32_t idx[] = {i, j};
      // Column 0 holds the row number and column 1 the object, so the later shrink drops just the
      // objects.
      Variant v = j == 1 ? Variant(static_cast<IDispatch*>(&obj)) : Variant(i);
      ASSERT_EQ(SafeArrayPutElement(a.get(), idx, &v.get()), S_OK);
    }
  }
  // obj's own reference plus one for each row of column 1; the temporary v has given its reference
  // back in each round.
  EXPECT_EQ(obj.refs(), 3);

  // Redim takes bounds for the last dimension only. As that index varies slowest in memory,
  // growing from 4 to 6 cells adds cells at the end, and (1, 0) stays cell 1.
  SAFEARRAYBOUND grown{3, 0};
  ASSERT_EQ(SafeArrayRedim(a.get(), &grown), S_OK);
  std::int32_t ub = 0;
  ASSERT_EQ(SafeArrayGetUBound(a.get(), 2, &ub), S_OK);
  EXPECT_EQ(ub, 2);
  Variant got;
  std::int32_t kept[] = {1, 0};
  ASSERT_EQ(SafeArrayGetElement(a.get(), kept, got.ptr()), S_OK);
  EXPECT_EQ(got.get().lVal, 1);
  // This cell lies in the added column, which has to start out as an empty VARIANT and not as
  // leftover memory.
  std::int32_t fresh[] = {1, 2};
  ASSERT_EQ(SafeArrayGetElement(a.get(), fresh, got.ptr()), S_OK);
  EXPECT_EQ(got.vt(), VT_EMPTY);
  EXPECT_EQ(obj.refs(), 3);

  SAFEARRAYBOUND shrunk{1, 0};  // drops column 1, which held the objects
  ASSERT_EQ(SafeArrayRedim(a.get(), &shrunk), S_OK);
  EXPECT_EQ(obj.refs(), 1);
  ASSERT_EQ(SafeArrayGetElement(a.get(), kept, got.ptr()), S_OK);
  EXPECT_EQ(got.get().lVal, 1);
  // This index was valid before the shrink.
  std::int32_t gone[] = {0, 1};
  EXPECT_EQ(SafeArrayGetElement(a.get(), gone, got.ptr()), DISP_E_BADINDEX);
  EXPECT_TRUE(a.CheckInvariants());
}

TEST(SafeArrayTest, CopyIsDeepAndKeepsShape) {
  SafeArray a = Make(VT_BSTR, {{2, 1}, {1, -3}});
  std::int32_t idx[] = {2, -3};
  Bstr text("Object Class");
  ASSERT_EQ(SafeArrayPutElement(a.get(), idx, text.get()), S_OK);
  ASSERT_EQ(SafeArrayLock(a.get()), S_OK);  // a copy of a locked array starts unlocked

  SAFEARRAY* raw = nullptr;
  ASSERT_EQ(SafeArrayCopy(a.get(), &raw), S_OK);
  // The wrapper owns the copied array from here on; raw remains as a plain pointer.
  SafeArray copy(raw);
  // The lock has to go before a leaves scope, because a locked array refuses to be destroyed.
  ASSERT_EQ(SafeArrayUnlock(a.get()), S_OK);
  EXPECT_EQ(copy.get()->cLocks, 0u);
  EXPECT_EQ(SafeArrayGetDim(copy.get()), 2u);
  std::int32_t lb = 0;
  ASSERT_EQ(SafeArrayGetLBound(copy.get(), 2, &lb), S_OK);
  EXPECT_EQ(lb, -3);
  BSTR *orig_slot = nullptr, *copy_slot = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(a.get(), idx, reinterpret_cast<void**>(&orig_slot)), S_OK);
  ASSERT_EQ(SafeArrayPtrOfIndex(copy.get(), idx, reinterpret_cast<void**>(&copy_slot)), S_OK);
  EXPECT_NE(*orig_slot, *copy_slot);
  EXPECT_EQ(BstrView(*copy_slot), "Object Class");

  // Starts non-null so that the check can tell that copying a null array wrote null. The array
  // itself still belongs to copy.
  SAFEARRAY* none = raw;
  ASSERT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

TEST(SafeArrayTest, ArrayByReferenceIsBorrowedAndCopiedThrough) {
  SafeArray owned = SafeArray::Vector(VT_I4, 3);
  std::int32_t i = 2, seven = 7;
  ASSERT_EQ(SafeArrayPutElement(owned.get(), &i, &seven), S_OK);
  SAFEARRAY* psa = owned.get();

  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_ARRAY | VT_I4 | VT_BYREF;
  // The reference holds the address of the local psa and not the array's own address, so psa has
  // to outlive ref.
  ref.pparray = &psa;
  ASSERT_TRUE(VariantCheckInvariants(ref));

  Variant deref;
  // The copy follows the reference: the result loses VT_BYREF and owns a new array, separate from
  // the one owned by the wrapper.
  ASSERT_EQ(VariantCopyInd(deref.ptr(), &ref), S_OK);
  EXPECT_EQ(deref.vt(), VT_ARRAY | VT_I4);
  EXPECT_NE(deref.get().parray, psa);
  std::int32_t back = 0;
  ASSERT_EQ(SafeArrayGetElement(deref.get().parray, &i, &back), S_OK);
  EXPECT_EQ(back, 7);

  // Clearing the reference leaves the array to its owner.
  ASSERT_EQ(VariantClear(&ref), S_OK);
  EXPECT_EQ(owned.get(), psa);
  EXPECT_TRUE(owned.CheckInvariants());
}

}  // namespace
}  // namespace riviz
