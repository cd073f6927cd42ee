// KrNetAddress and KrOctetString through their dispatch interface: the Data byte-array rules, the net-address labels and layouts, and hexadecimal texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "automation/hresult.h"
#include "automation/safe_array.h"
#include "tests/values/kr_object_fixture.h"

namespace riviz::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using KrByteObjectsTest = ValueObjectTest;

// Gives count rising bytes: Sequence(12) is 01 to 0C. Distinct bytes make a wrong grouping or
// order visible in the text.
Bytes Sequence(std::size_t count, std::uint8_t first = 1) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

TEST_F(KrByteObjectsTest, NetAddressReadsAsItsLabelAndData) {
  // The layout depends on both type and length. Type 1 is dotted only with 4 bytes; 3 or 6 bytes
  // become plain hexadecimal. Type 0 splits exactly 12 bytes into groups of 4, 6 and 2, and 11
  // bytes stay unbroken. A type without a label, such as 9 or -3, shows its number instead.
  struct Case {
    std::int32_t type;
    Bytes data;
    const char* value;
  } cases[] = {
      {1, {192, 168, 0, 1}, "TCP/IP: 192.168.0.1"},
      {1, {0x0A, 0x0B, 0x0C, 0xD0, 0xE0, 0xFF}, "TCP/IP: 0A0B0CD0E0FF"},
      {1, {10, 0, 0}, "TCP/IP: 0A0000"},
      {1, {}, "TCP/IP: "},
      {0, Sequence(12), "IPX: 01020304:05060708090A:0B0C"},
      {0, Sequence(11), "IPX: 0102030405060708090A0B"},
      {0, {192, 168, 0, 1}, "IPX: C0A80001"},
      {2, {0xAB}, "SDLC: AB"},
      {3, {0x00, 0x1B}, "Ethernet/Tokenring: 001B"},
      {4, {0x47}, "OSI: 47"},
      {5, {0x01, 0x02}, "AppleTalk: 0102"},
      {9, {}, "9: "},
      {9, {0x7F, 0x00, 0x00, 0x01}, "9: 7F000001"},
      {-3, {0x01}, "-3: 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Ref<IDispatch> address = Make("KrNetAddress");
    ASSERT_EQ(LatePut(address.get(), "Type", Variant(c.type)).hr, S_OK);
    // Data without bytes cannot be put, because an array of no elements is refused, so these cases
    // rely on a new object having none.
    if (!c.data.empty()) {
      ASSERT_EQ(LatePut(address.get(), "Data", ByteArray(c.data)).hr, S_OK);
    }
    EXPECT_EQ(LateGet(address.get(), "Value").text(), c.value);
    EXPECT_EQ(LateGet(address.get(), "DataLength").integer(),
              static_cast<std::int32_t>(c.data.size()));
    EXPECT_EQ(LateGet(address.get(), "Type").integer(), c.type);
  }
}

// The argument shapes a Data put meets, for both byte-holding objects.
TEST_F(KrByteObjectsTest, DataTakesOneDimensionalByteArraysOnly) {
  // Put before each case, so a refused call must leave exactly these bytes and an accepted one
  // must replace them.
  const Bytes old_bytes = {0xEE, 0xEE};
  Variant array_ref_target = ByteArray({7, 8, 9});
  Variant variant_ref_target = ByteArray({4, 5});
  SafeArray two_dims;
  {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    two_dims = SafeArray(SafeArrayCreate(VT_UI1, 2, bounds));
  }
  // Several VARIANTs may point at arrays owned by the SafeArray locals, so those locals must
  // outlive the loops.
  auto array_of = [](SAFEARRAY* a, VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.parray = a;
    return v;  // borrowed: never cleared
  };
  SafeArray longs = SafeArray::Vector(VT_I4, 2);
  SafeArray no_bytes = SafeArray::Vector(VT_UI1, 0);
  // A by-reference array needs the address of an array pointer, so the pointer needs a variable
  // that lives as long as the cases do.
  SAFEARRAY* ref_array = array_ref_target.get().parray;
  VARIANT by_ref_array;
  VariantInit(&by_ref_array);
  by_ref_array.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  by_ref_array.pparray = &ref_array;
  VARIANT by_ref_variant;
  VariantInit(&by_ref_variant);
  by_ref_variant.vt = VT_BYREF | VT_VARIANT;
  by_ref_variant.pvarVal = variant_ref_target.ptr();
  Variant null = Variant::Null();
  VARIANT by_ref_null;
  VariantInit(&by_ref_null);
  by_ref_null.vt = VT_BYREF | VT_VARIANT;
  by_ref_null.pvarVal = null.ptr();

  // These variants own the data. The table holds plain VARIANT copies of them, which free nothing
  // and are reused for both object types.
  Variant plain = ByteArray({1, 2, 3});
  Variant lower_bound_five = ByteArray({1, 2, 3}, 5);
  Variant text("0102");
  Variant number(std::int32_t{3});
  Variant empty;
  struct Case {
    const char* name;
    VARIANT data;
    HRESULT hr;
    Bytes after;
  } cases[] = {
      {"array", plain.get(), S_OK, {1, 2, 3}},
      {"array from lower bound 5", lower_bound_five.get(), S_OK, {1, 2, 3}},
      {"array by reference", by_ref_array, S_OK, {7, 8, 9}},
      {"variant by reference", by_ref_variant, S_OK, {4, 5}},
      {"null", null.get(), S_OK, {}},
      {"null by reference", by_ref_null, S_OK, {}},
      {"text", text.get(), DISP_E_TYPEMISMATCH, old_bytes},
      {"number", number.get(), DISP_E_TYPEMISMATCH, old_bytes},
      {"empty", empty.get(), DISP_E_TYPEMISMATCH, old_bytes},
      {"array of longs", array_of(longs.get(), VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH, old_bytes},
      {"two dimensions", array_of(two_dims.get(), VT_ARRAY | VT_UI1), DISP_E_TYPEMISMATCH,
       old_bytes},
      {"no elements", array_of(no_bytes.get(), VT_ARRAY | VT_UI1), DISP_E_TYPEMISMATCH, old_bytes},
  };
  for (const char* name : {"KrNetAddress", "KrOctetString"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.name);
      Ref<IDispatch> object = Make(name);
      ASSERT_EQ(LatePut(object.get(), "Data", ByteArray(old_bytes)).hr, S_OK);
      // Invoke is called directly so that the borrowed VARIANT reaches the object just as built. A
      // property put has to name its single argument DISPID_PROPERTYPUT.
      DISPID put = DISPID_PROPERTYPUT;
      VARIANT arg = c.data;
      DISPPARAMS params{&arg, &put, 1, 1};
      DISPID data_id = DISPID_UNKNOWN;
      const char* names[] = {"Data"};
      ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &data_id), S_OK);
      EXPECT_EQ(object->Invoke(data_id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                               nullptr, nullptr),
                c.hr);
      LateResult data = LateGet(object.get(), "Data");
      // An object without bytes gives VT_EMPTY, not an empty array. That result cannot be put
      // back: VT_EMPTY is refused, and Null is what clears the data.
      EXPECT_EQ(data.value.vt(), c.after.empty() ? VT_EMPTY : (VT_ARRAY | VT_UI1));
      EXPECT_EQ(BytesOf(data.value), c.after);
      EXPECT_EQ(LateGet(object.get(), "DataLength").integer(),
                static_cast<std::int32_t>(c.after.size()));
    }
  }
}

TEST_F(KrByteObjectsTest, DataGivesACopyFromLowerBoundZero) {
  Ref<IDispatch> octets = Make("KrOctetString");
  // The array goes in with bounds 7 to 9 and must come out with 0 to 2, so the caller's lower
  // bound is not kept.
  ASSERT_EQ(LatePut(octets.get(), "Data", ByteArray({1, 2, 3}, 7)).hr, S_OK);
  LateResult data = LateGet(octets.get(), "Data");
  ASSERT_EQ(data.value.vt(), VT_ARRAY | VT_UI1);
  SAFEARRAY* array = data.value.get().parray;
  std::int32_t lower = -1;
  std::int32_t upper = -1;
  EXPECT_EQ(SafeArrayGetDim(array), 1u);
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);
  // Overwrites the first byte of the returned array. If it shared storage with the object, Value
  // would then begin with FF.
  static_cast<std::uint8_t*>(array->pvData)[0] = 0xFF;
  EXPECT_EQ(LateGet(octets.get(), "Value").text(), "010203");
}

TEST_F(KrByteObjectsTest, OctetStringValueIsLenientHexadecimal) {
  // Leading blanks are skipped and reading stops at the first character that is not a hexadecimal
  // digit: "12x34" gives 12, and "0x12" gives only the digit 0. An odd number of digits is filled
  // with a zero in front, so "abc" becomes 0A BC.
  struct Case {
    const char* text;
    Bytes bytes;
    const char* value;
  } cases[] = {
      {"abc", {0x0A, 0xBC}, "0ABC"},
      {"12x34", {0x12}, "12"},
      {"  DeadBeef  ", {0xDE, 0xAD, 0xBE, 0xEF}, "DEADBEEF"},
      {"F", {0x0F}, "0F"},
      {"00", {0x00}, "00"},
      {"12 34", {0x12}, "12"},
      {"0x12", {0x00}, "00"},
      {"", {}, ""},
      {"xyz", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    Ref<IDispatch> octets = Make("KrOctetString");
    // Starts with three bytes, so a text without digits must be seen to clear them. Such a text,
    // "xyz" for example, is accepted and not reported as an error.
    ASSERT_EQ(LatePut(octets.get(), "Data", ByteArray({0xEE, 0xEE, 0xEE})).hr, S_OK);
    ASSERT_EQ(LatePut(octets.get(), "Value", Variant(c.text)).hr, S_OK);
    EXPECT_EQ(BytesOf(LateGet(octets.get(), "Data").value), c.bytes);
    EXPECT_EQ(LateGet(octets.get(), "DataLength").integer(),
              static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(LateGet(octets.get(), "Value").text(), c.value);
  }
}

}  // namespace
}  // namespace riviz::testing
