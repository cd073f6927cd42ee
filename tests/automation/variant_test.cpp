// VARIANT lifetime: clear, copy, copy by dereference, the Variant owner and its invariants.
#include "automation/variant.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "automation/safe_array.h"
#include "tests/automation/counting_object.h"

namespace riviz {
namespace {

using testing::CountingObject;

// Checks who owns what a VARIANT refers to, by reference counts, pointer comparisons and text that
// has to survive. Values enter through the Variant owner or as raw VARIANT structs, go through
// copying, dereferencing, clearing or conversion, and are then inspected by tag and content. Each
// CountingObject lives on the stack and starts with one reference that belongs to the test, so a
// count back at 1 means that the variants have released theirs. Several failure cases also check
// that the destination keeps its earlier value.
static_assert(!std::is_constructible_v<Variant, int*>, "a pointer must not become a Boolean");
// A second owner has to be made with Copy(); std::move hands the contents over instead.
static_assert(!std::is_copy_constructible_v<Variant>);

TEST(VariantTest, ObjectReferencesBalanceThroughCopyClearAndMove) {
  CountingObject obj;
  {
    Variant held(static_cast<IDispatch*>(&obj));
    EXPECT_EQ(obj.refs(), 2);

    VARIANT raw;
    // VariantCopy clears its destination first, so the tag must be valid before the call. With a
    // random tag it could try to free garbage.
    VariantInit(&raw);
    ASSERT_EQ(VariantCopy(&raw, &held.get()), S_OK);
    EXPECT_EQ(raw.vt, VT_DISPATCH);
    EXPECT_EQ(obj.refs(), 3);
    ASSERT_EQ(VariantCopy(&raw, &raw), S_OK);  // copying onto itself changes nothing
    EXPECT_EQ(obj.refs(), 3);
    ASSERT_EQ(VariantClear(&raw), S_OK);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_EQ(obj.refs(), 2);

    // The move passes the reference on without adding one. The source must become empty, or both
    // destructors would release the same reference.
    Variant moved(std::move(held));
    EXPECT_EQ(held.vt(), VT_EMPTY);
    EXPECT_EQ(obj.refs(), 2);

    // Copying over a variant that holds the object releases the old reference.
    Variant other(static_cast<IUnknown*>(&obj));
    EXPECT_EQ(obj.refs(), 3);
    // The temporary Variant(7) lives until the end of the full expression, so its address stays
    // good for the call.
    ASSERT_EQ(VariantCopy(other.ptr(), &Variant(7).get()), S_OK);
    EXPECT_EQ(obj.refs(), 2);

    // Detach gives up the reference without releasing it, and a raw VARIANT has no destructor.
    // Adopt takes it over without adding one, so the count stays at 2 and the end of the scope
    // releases it.
    VARIANT detached = moved.Detach();
    EXPECT_EQ(obj.refs(), 2);
    Variant readopted = Variant::Adopt(detached);
    EXPECT_EQ(readopted.vt(), VT_DISPATCH);
  }
  EXPECT_EQ(obj.refs(), 1);

  // Null interfaces are valid values and copy as null.
  Variant null_obj(static_cast<IDispatch*>(nullptr));
  Variant copy = null_obj.Copy();
  EXPECT_EQ(copy.vt(), VT_DISPATCH);
  EXPECT_EQ(copy.get().pdispVal, nullptr);
}

TEST(VariantTest, CopiesOwnTheirTextAndArrays) {
  CountingObject obj;
  Variant text("Given Name");
  Variant copy = text.Copy();
  ASSERT_NE(copy.get().bstrVal, text.get().bstrVal);
  // Writing through the copy proves that the two strings share no storage.
  copy.get().bstrVal[0] = 'g';
  EXPECT_EQ(text.bstr_view(), "Given Name");

  SafeArray arr = SafeArray::Vector(VT_VARIANT, 2);
  std::int32_t i = 0;
  Variant element(static_cast<IDispatch*>(&obj));
  ASSERT_EQ(SafeArrayPutElement(arr.get(), &i, &element.get()), S_OK);
  i = 1;
  ASSERT_EQ(SafeArrayPutElement(arr.get(), &i, &text.get()), S_OK);
  // SafeArrayPutElement stored its own copy, so clearing the source leaves the array's reference
  // in place.
  element.Clear();
  EXPECT_EQ(obj.refs(), 2);  // the test's own and the array element's

  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_VARIANT;
  // Detach keeps arr from destroying the array that holder, and then array_value, will own.
  holder.parray = arr.Detach();
  {
    Variant array_value = Variant::Adopt(holder);
    Variant array_copy = array_value.Copy();
    EXPECT_NE(array_copy.get().parray, array_value.get().parray);
    // Copying the array copies each VARIANT in it, so the second array takes its own reference:
    // the test's, the original's and the copy's make 3.
    EXPECT_EQ(obj.refs(), 3);
    EXPECT_TRUE(array_copy.CheckInvariants());
  }
  EXPECT_EQ(obj.refs(), 1);
}

TEST(VariantTest, ReferencesNeverOwnAndCopyIndReadsThrough) {
  CountingObject obj;
  std::int32_t number = 42;
  BSTR text = SysAllocString("CN");
  Variant inner("inner");
  IUnknown* unknown = &obj;

  struct Case {
    const char* name;
    VARIANT ref;
    // The type expected after dereferencing. A reference to a VARIANT yields the type of the value
    // inside, so that row wants VT_BSTR.
    VARTYPE want;
  };
  // Builds a reference to storage owned by the caller, which must outlive every use of the result.
  auto ref = [](VARTYPE vt, void* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt | VT_BYREF;
    v.byref = p;
    return v;
  };
  Case cases[] = {
      {"I4", ref(VT_I4, &number), VT_I4},
      {"BSTR", ref(VT_BSTR, &text), VT_BSTR},
      {"VARIANT", ref(VT_VARIANT, inner.ptr()), VT_BSTR},
      {"UNKNOWN", ref(VT_UNKNOWN, &unknown), VT_UNKNOWN},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(VariantCheckInvariants(c.ref));
    // A plain copy keeps the reference; clearing it frees nothing it points at.
    Variant shallow;
    ASSERT_EQ(VariantCopy(shallow.ptr(), &c.ref), S_OK);
    EXPECT_EQ(shallow.get().byref, c.ref.byref);
    shallow.Clear();

    Variant deep;
    ASSERT_EQ(VariantCopyInd(deep.ptr(), &c.ref), S_OK);
    EXPECT_EQ(deep.vt(), c.want);
    EXPECT_TRUE(deep.CheckInvariants());
  }
  EXPECT_EQ(obj.refs(), 1);  // every dereferenced copy released its reference
  EXPECT_EQ(BstrView(text), "CN");

  Variant deep;
  ASSERT_EQ(VariantCopyInd(deep.ptr(), &cases[0].ref), S_OK);
  EXPECT_EQ(deep.get().lVal, 42);
  // The same destination is used again, so its earlier value is replaced and the new text is a
  // separate allocation.
  ASSERT_EQ(VariantCopyInd(deep.ptr(), &cases[1].ref), S_OK);
  EXPECT_NE(deep.get().bstrVal, text);
  EXPECT_EQ(deep.bstr_view(), "CN");
  EXPECT_EQ(Variant::Adopt(cases[1].ref).bstr_view(), "CN");  // a reference reads as its text

  // A reference to a reference to a variant is not a value.
  VARIANT twice = ref(VT_VARIANT, &cases[2].ref);
  EXPECT_EQ(VariantCopyInd(deep.ptr(), &twice), E_INVALIDARG);
  EXPECT_EQ(deep.bstr_view(), "CN");
  // The adopted reference above did not free the string when it was destroyed, so the test still
  // has to.
  SysFreeString(text);
}

TEST(VariantTest, BadTypesAreRefusedAndLeaveTheDestinationAlone) {
  Variant keep("keep");
  // VT_VARIANT needs a reference or an array around it, and VT_EMPTY and VT_NULL have no value to
  // refer to or to put in an array.
  for (VARTYPE vt : {VARTYPE{99}, VARTYPE{VT_VARIANT}, VARTYPE(VT_EMPTY | VT_BYREF),
                     VARTYPE(VT_NULL | VT_ARRAY), VARTYPE(VT_I4 | 0x8000)}) {
    SCOPED_TRACE(vt);
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = vt;
    EXPECT_FALSE(VariantIsValidType(vt));
    EXPECT_EQ(VariantCopy(keep.ptr(), &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(bad.vt, vt);
  }
  EXPECT_EQ(keep.bstr_view(), "keep");

  // A locked array cannot be cleared away under its user.
  Variant arr;
  arr.ptr()->vt = VT_ARRAY | VT_I4;
  arr.ptr()->parray = SafeArrayCreateVector(VT_I4, 0, 3);
  ASSERT_EQ(SafeArrayLock(arr.get().parray), S_OK);
  EXPECT_EQ(VariantClear(arr.ptr()), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(arr.vt(), VT_ARRAY | VT_I4);
  // The lock has to go before arr leaves its scope, or the owner's own clear could be refused in
  // the same way.
  ASSERT_EQ(SafeArrayUnlock(arr.get().parray), S_OK);
}

TEST(VariantTest, InvariantsCatchMismatchedTagsAndDanglingReferences) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4 | VT_BYREF;  // no target
  EXPECT_FALSE(VariantCheckInvariants(v));

  SafeArray strings = SafeArray::Vector(VT_BSTR, 1);
  v.vt = VT_ARRAY | VT_I4;  // the array holds BSTRs
  // The array is only lent to v, which is never cleared; strings remains the owner and frees it.
  v.parray = strings.get();
  EXPECT_FALSE(VariantCheckInvariants(v));
  v.vt = VT_ARRAY | VT_BSTR;
  EXPECT_TRUE(VariantCheckInvariants(v));
  strings.get()->cbElements = 3;  // an element size that is not a BSTR's
  EXPECT_FALSE(VariantCheckInvariants(v));
  // Puts the true size back so that strings destroys a consistent array.
  strings.get()->cbElements = sizeof(BSTR);

  EXPECT_TRUE(Variant::Missing().CheckInvariants());
  EXPECT_EQ(Variant::Missing().get().scode, DISP_E_PARAMNOTFOUND);
  // VARIANT_TRUE is -1, so storing a C++ true as 1 would fail here.
  EXPECT_EQ(Variant(true).get().boolVal, VARIANT_TRUE);
  EXPECT_TRUE(Variant(7).bstr_view().empty());
}

TEST(VariantTest, ChangeTypeFillsOutOnlyOnSuccess) {
  // Starts with text so that a failed conversion that wrote to out would be noticed.
  Variant out("unchanged");
  EXPECT_EQ(Variant("abc").ChangeType(VT_I4, &out), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(out.bstr_view(), "unchanged");
  ASSERT_EQ(Variant("12").ChangeType(VT_I4, &out), S_OK);
  EXPECT_EQ(out.vt(), VT_I4);
  EXPECT_EQ(out.get().lVal, 12);
}

}  // namespace
}  // namespace riviz
