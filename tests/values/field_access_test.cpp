// Field access through KrEntry's dispatch interface: GetFieldValue, the field-name listing, SetFieldValue, Abort and OtherNames on fresh trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "automation/hresult.h"
#include "automation/safe_array.h"
#include "automation/variant_date.h"
#include "entries/kr_entry.h"
#include "resources/string_table.h"
#include "tests/support/model_tree.h"
#include "tests/values/value_test_support.h"
#include "values/attribute.h"

namespace riviz::testing {
namespace {

// Once the C++ escapes are read, the text is KTR:\\ACME\O=Acme\OU=Sales\CN=Pat, with the outermost
// container first. The client calls below name the same entry the other way round, as
// CN=Pat.OU=Sales.O=Acme.
constexpr const char* kPat = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat";
constexpr const char* kKim = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Kim";
// The cast makes this code negative, so it lies outside the range 1 to 0xFFFF that ExpectMessage
// treats as string numbers. Tests compare it directly.
constexpr SCODE kInvalidPropertyValue = static_cast<SCODE>(0x800A017Cu);

// A one-dimensional array of vt, lower bound `lower`, of the elements converted to vt.
Variant ArrayOf(VARTYPE vt, const std::vector<Variant>& elements, std::int32_t lower = 0) {
  SafeArray array = SafeArray::Vector(vt, static_cast<std::uint32_t>(elements.size()), lower);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    Variant element;
    if (vt == VT_VARIANT) {
      element = elements[i].Copy();
    } else {
      EXPECT_EQ(elements[i].ChangeType(vt, &element), S_OK);
    }
    const VARIANT& e = element.get();
    const void* put = vt == VT_VARIANT                        ? static_cast<const void*>(&e)
                      : vt == VT_BSTR                         ? static_cast<const void*>(e.bstrVal)
                      : vt == VT_DISPATCH || vt == VT_UNKNOWN ? static_cast<const void*>(e.punkVal)
                                                              : static_cast<const void*>(&e.lVal);
    auto index = static_cast<std::int32_t>(lower + static_cast<std::int32_t>(i));
    EXPECT_EQ(SafeArrayPutElement(array.get(), &index, put), S_OK);
  }
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | vt;
  v.parray = array.Detach();
  return Variant::Adopt(v);
}

// A VT_BYREF|VT_VARIANT pointing at target, as a host passes a variable; owns nothing.
Variant RefTo(Variant& target) {
  // The result holds only the address of target, so target must outlive each call that uses it.
  // The tests keep such targets in locals declared ahead of their case tables.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target.ptr();
  return Variant::Adopt(v);
}

// Gives the same vector as Args. The tests use it for array elements and for the arguments after a
// field name, and Args for whole argument lists.
template <class... T>
std::vector<Variant> List(T&&... values) {
  return Args(std::forward<T>(values)...);
}

// The element type is one that the callers accept, so only the number of dimensions can cause a
// refusal.
Variant Texts2D() {
  // Each bound is a count followed by a lower bound, so this is two by two elements, both
  // dimensions starting at 0.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreate(VT_BSTR, 2, bounds);
  return Variant::Adopt(v);
}

// The elements of a multi-valued result, shown as text; checks the shape every such result has.
std::vector<std::string> Elements(const Variant& array) {
  EXPECT_EQ(array.vt(), VT_ARRAY | VT_VARIANT);
  // EXPECT_EQ lets the function go on, so this return is needed: on any other type the parray
  // member would not hold an array pointer.
  if (array.vt() != (VT_ARRAY | VT_VARIANT)) return {};
  SAFEARRAY* a = array.get().parray;
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  // Starting at -1 makes a lower bound that was never filled in fail the check against 0.
  std::int32_t lower = -1;
  std::int32_t upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  std::vector<std::string> out;
  // An array without elements has bounds 0 and -1, so the loop does not run and the result is an
  // empty list.
  for (std::int32_t i = lower; i <= upper; ++i) {
    Variant element;
    EXPECT_EQ(SafeArrayGetElement(a, &i, element.ptr()), S_OK);
    out.push_back(Shown(element));
  }
  return out;
}

using Texts = std::vector<std::string>;

class FieldAccessTest : public ModelTree {
 protected:
  // Adds Kim beside the entries of the base tree. A fatal failure in the base SetUp only returns
  // from that function, hence the check before the tree is used.
  void SetUp() override {
    ModelTree::SetUp();
    if (HasFatalFailure()) return;
    // The telephone numbers are deliberately out of order, so a sorted result would differ from
    // the directory's order. Kim gets no "Description"; the cases for a missing value depend on
    // that.
    ASSERT_EQ(Add("CN=Kim.OU=Sales.O=Acme", "User",
                  {{"Surname", {"Kim"}},
                   {"Telephone Number", {"555-3", "555-1", "555-2"}, KR_SYN_TEL_NUMBER}}),
              KR_OK);
  }

  static LateResult GetField(IDispatch* entry, std::vector<Variant> args) {
    return LateCall(entry, "GetFieldValue", std::move(args));
  }
  // The change goes into the entry's edit buffer only. Record and Buffered show it there, while
  // Stored shows what the directory holds.
  static LateResult SetField(IDispatch* entry, std::string_view field, Variant value) {
    return LateCall(entry, "SetFieldValue", Args(Variant(field), std::move(value)));
  }
  // The directory's values of a field, read through the entry.
  static Texts Stored(IDispatch* entry, std::string_view field) {
    // The default is left out so that a missing value stays an error, and the forced array lets
    // Elements read a single value too. Reading also replaces the entry's pending edit of this
    // field, so a test that still needs the edit must read through another entry object.
    LateResult r = GetField(entry, Args(Variant(field), Variant::Missing(), Variant(true)));
    EXPECT_EQ(r.hr, S_OK) << field << ": " << r.description;
    return Elements(r.value);
  }
  // The edit buffer's record of a field; null when the entry has none.
  static Attribute* Record(IDispatch* entry, std::string_view field) {
    // Goes past the dispatch interface to the object behind it. The pointer belongs to the entry
    // and must not be used after the entry is released. Find ignores case: a record made as
    // "surname" is found as "Surname".
    return DispatchObject::Downcast<KrEntry>(entry)->fields().Find(field);
  }
  static Texts Buffered(const Attribute& record) {
    Texts out;
    for (const auto& value : record.values()) out.push_back(Shown(value->GetVariant()));
    return out;
  }

  // Expects an error raised through the exception information: the call returns DISP_E_EXCEPTION
  // and the actual code is in scode. Refusals that come back as a bare HRESULT, such as
  // DISP_E_TYPEMISMATCH, need their own check.
  static void ExpectMessage(const LateResult& r, SCODE code) {
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, code);
    // Codes in this range, such as 603, are also string numbers, so the description must equal
    // that string. If the string is absent, "?" takes its place and the comparison fails for any
    // real description.
    if (code > 0 && code < 0x10000) {
      EXPECT_EQ(r.description, LoadString(static_cast<StringId>(code)).value_or("?"));
    }
  }

  // Surname's upper limit: 64 bytes in the store's base schema; an LDAP server's sn is a name,
  // of up to 32768 (the bound of its SYNTAX).
  static std::size_t SurnameLimit() { return OnLdap() ? 32768 : 64; }

  // A field type "Notes" (case-ignore text, no upper limit), optional for users; on an LDAP
  // tree the refusal, and the test is skipped (the caller returns when IsSkipped()).
  void DefineNotes() {
    KrFieldTypeDefRecord def{};
    def.syntax = KR_SYN_CI_STRING;
    ASSERT_EQ(KrDSDefineFieldType(ctx(), "Notes", &def), KR_OK);
    KrBufferHandle request = 0;
    ASSERT_EQ(KrDSAllocBuffer(4096, &request), KR_OK);
    ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_ADD_OPTIONAL_FIELDS, request), KR_OK);
    ASSERT_EQ(KrDSPutFieldName(ctx(), request, "Notes"), KR_OK);
    if (OnLdap()) {
      EXPECT_EQ(KrDSAddOptionalFields(ctx(), "User", request), KR_ERR_INVALID_REQUEST);
      KrDSFreeBuffer(request);
      GTEST_SKIP() << "an LDAP server's classes take no new fields through the client";
    }
    EXPECT_EQ(KrDSAddOptionalFields(ctx(), "User", request), KR_OK);
    KrDSFreeBuffer(request);
  }
  // Replaces the entry's "Notes" with values, through the client, in one large request.
  KrResult PutNotes(const std::string& dn, const Texts& values) {
    KrBufferHandle request = 0;
    EXPECT_EQ(KrDSAllocBuffer(1u << 20, &request), KR_OK);
    KrResult r = KrDSInitBuffer(ctx(), KR_OP_MODIFY_ENTRY, request);
    if (r == KR_OK) r = KrDSPutChange(ctx(), request, KR_CHANGE_CLEAR_FIELD, "Notes");
    if (r == KR_OK) r = KrDSPutChange(ctx(), request, KR_CHANGE_ADD_VALUE, "Notes");
    for (const std::string& v : values) {
      if (r == KR_OK) r = KrDSPutFieldValue(ctx(), request, KR_SYN_CI_STRING, v.c_str());
    }
    if (r == KR_OK) r = KrDSModifyEntry(ctx(), dn.c_str(), nullptr, 0, request);
    KrDSFreeBuffer(request);
    return r;
  }
};

TEST_F(FieldAccessTest, GetFieldValueReadsValuesDefaultsAndForcedArrays) {
  // The error member picks the check: 0 expects a value, DISP_E_TYPEMISMATCH a bare HRESULT, and
  // anything else goes to ExpectMessage.
  struct Case {
    const char* name;
    std::vector<Variant> args;  // after the field name
    const char* field;
    SCODE error;  // 0, a message, or a bare HRESULT
    bool array;
    Texts values;
  };
  // Must stay alive until the loop ends, because the by-reference case only points at it.
  Variant held_default("held");
  // clang-format off
  Case cases[] = {
      {"one value is a scalar", {}, "Surname", 0, false, {"Kim"}},
      {"forced into a one-element array", List(Variant::Missing(), Variant(true)), "Surname", 0,
       true, {"Kim"}},
      {"force given as text", List(Variant::Missing(), Variant("True")), "Surname", 0, true,
       {"Kim"}},
      {"a default does not hide a value", List(Variant("none")), "Surname", 0, false, {"Kim"}},
      {"several values in directory order", {}, "Telephone Number", 0, true,
       {"555-3", "555-1", "555-2"}},
      {"several values, force false", List(Variant::Missing(), Variant(false)), "telephone number",
       0, true, {"555-3", "555-1", "555-2"}},
      {"no value, no default", {}, "Description", 603, false, {}},
      {"no value, Null default", List(Variant::Null()), "Description", 603, false, {}},
      {"no value, the default", List(Variant("none")), "Description", 0, false, {"none"}},
      {"no value, the default forced", List(Variant("none"), Variant(true)), "Description", 0,
       true, {"none"}},
      {"no value, a number default", List(Variant(std::int32_t{7})), "Description", 0, false,
       {"7"}},
      {"no value, a default by reference", List(RefTo(held_default)), "Description", 0, false,
       {"held"}},
      {"an array default is refused", List(ArrayOf(VT_BSTR, List(Variant("a")))), "Surname",
       DISP_E_TYPEMISMATCH, false, {}},
      {"force that is not a Boolean", List(Variant::Missing(), Variant("maybe")), "Surname",
       DISP_E_TYPEMISMATCH, false, {}},
      {"unknown field type, even with a default", List(Variant("none")), "No Such Field", 603,
       false, {}},
  };
  // clang-format on
  Ref<IDispatch> kim = EntryOf(kKim);
  ASSERT_TRUE(kim);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Variant> args;
    args.emplace_back(c.field);
    // The arguments are moved out of the case, so each case can run only once.
    for (Variant& a : c.args) args.push_back(std::move(a));
    LateResult r = GetField(kim.get(), std::move(args));
    if (c.error == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(r.hr, DISP_E_TYPEMISMATCH);
    } else if (c.error != 0) {
      ExpectMessage(r, c.error);
    } else if (c.array) {
      ASSERT_EQ(r.hr, S_OK) << r.description;
      EXPECT_EQ(Elements(r.value), c.values);
    } else {
      ASSERT_EQ(r.hr, S_OK) << r.description;
      // The result must be neither an array nor a reference. The second part matters for the
      // default given by reference: the caller has to get the value, not a pointer to the
      // variable.
      EXPECT_EQ(r.value.vt() & (VT_ARRAY | VT_BYREF), 0);
      EXPECT_EQ(Texts{Shown(r.value)}, c.values);
    }
  }
}

// "CN" can be read by name, as the OtherNames tests do, yet it does not appear in this listing.
TEST_F(FieldAccessTest, AnEmptyFieldNameListsTheFieldsButNamingAndInternalOnes) {
  Ref<IDispatch> kim = EntryOf(kKim);
  ASSERT_TRUE(kim);
  // The other arguments are not looked at: an array default would otherwise be refused.
  LateResult r = GetField(kim.get(), Args(Variant(""), ArrayOf(VT_BSTR, List(Variant("x")))));
  ASSERT_EQ(r.hr, S_OK) << r.description;
  Texts names = Elements(r.value);
  EXPECT_EQ(names, (Texts{"Surname", "Telephone Number"}));
}

TEST_F(FieldAccessTest, ReadsGrowTheResultBufferAndFollowTheIteration) {
  DefineNotes();
  if (IsSkipped()) return;
  struct Case {
    const char* name;
    Texts values;
    bool readable;
  } cases[] = {
      {"one value larger than the first buffer", {std::string(20000, 'a')}, true},
      {"one value that just fits the largest buffer", {std::string(65000, 'b')}, true},
      {"one value beyond the largest buffer", {std::string(70000, 'c')}, false},
      {"many values over several parts", {}, true},
  };
  for (int i = 0; i < 300; ++i) {
    cases[3].values.push_back("note " + std::to_string(i) + std::string(40, '.'));
  }
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(PutNotes("CN=Pat.OU=Sales.O=Acme", c.values), KR_OK);
    LateResult r = GetField(pat.get(), Args(Variant("Notes"), Variant::Missing(), Variant(true)));
    if (!c.readable) {
      // The client's -649 has no message of its own.
      EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(r.scode, 600);
      EXPECT_EQ(r.description, "Directory Services API error: -649 Result buffer too small");
      continue;
    }
    ASSERT_EQ(r.hr, S_OK) << r.description;
    EXPECT_EQ(Elements(r.value), c.values);
  }
}

TEST_F(FieldAccessTest, SetFieldValueEditsTheBufferAndAReadGivesTheDirectorysValue) {
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  LateResult set = SetField(pat.get(), "surname", Variant("Smith"));
  ASSERT_EQ(set.hr, S_OK) << set.description;
  EXPECT_EQ(set.value.vt(), VT_BOOL);
  EXPECT_TRUE(set.boolean());
  Attribute* record = Record(pat.get(), "Surname");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->name(), "surname");  // the name as first asked for
  EXPECT_EQ(record->syntax(), KR_SYN_CI_STRING);
  EXPECT_TRUE(record->multi_valued());
  EXPECT_EQ(record->max_size(), SurnameLimit());
  EXPECT_TRUE(record->modified());
  EXPECT_EQ(Buffered(*record), Texts{"Smith"});

  // Until Update the directory keeps its value, and reading the field drops the edit.
  LateResult read = GetField(pat.get(), Args(Variant("Surname")));
  ASSERT_EQ(read.hr, S_OK) << read.description;
  EXPECT_EQ(read.text(), "Doe");
  EXPECT_EQ(Record(pat.get(), "SURNAME"), record);
  EXPECT_FALSE(record->modified());
  EXPECT_EQ(Buffered(*record), Texts{"Doe"});
  EXPECT_EQ(Stored(EntryOf(kPat).get(), "Surname"), Texts{"Doe"});
}

TEST_F(FieldAccessTest, SetFieldValueTakesArraysOfEveryAcceptedType) {
  Ref<IDispatch> address;
  ASSERT_EQ(CreateObject("RiVizLib.KrEMailAddress", address.Receive()), S_OK);
  ASSERT_EQ(LatePut(address.get(), "Value", Variant("pat@acme.example")).hr, S_OK);
  std::string address_text = LateGet(address.get(), "Value").text();
  const DATE when = 44197.5;  // 2021-01-01 12:00 local time
  CY cy{12345};
  Variant held_text("by reference");
  Variant held_array = ArrayOf(VT_BSTR, List(Variant("r1"), Variant("r2")));

  struct Case {
    const char* name;
    const char* field;
    Variant value;
    Texts stored;
  } cases[] = {
      // clang-format off
      {"VT_I2", "Description", ArrayOf(VT_I2, List(Variant(std::int16_t{1}), Variant(std::int16_t{-2}))), {"1", "-2"}},
      {"VT_I4", "Description",
       ArrayOf(VT_I4, List(Variant(std::int32_t{1}), Variant(std::int32_t{2}), Variant(std::int32_t{3}))),
       {"1", "2", "3"}},
      {"VT_I4 into an integer field", "Login Grace Limit",
       ArrayOf(VT_I4, List(Variant(std::int32_t{4}), Variant(std::int32_t{5}))), {"4", "5"}},
      {"VT_R4", "Description", ArrayOf(VT_R4, List(Variant(1.5f))), {"1.5"}},
      {"VT_R8", "Description", ArrayOf(VT_R8, List(Variant(2.25))), {"2.25"}},
      {"VT_CY", "Description", ArrayOf(VT_CY, List(Variant(cy))), {"1.2345"}},
      {"VT_DATE", "Login Expiration Time", ArrayOf(VT_DATE, List(Variant::Date(when))),
       {FormatDate(when)}},
      {"VT_BSTR", "Description", ArrayOf(VT_BSTR, List(Variant("a"), Variant("b"))), {"a", "b"}},
      {"VT_BOOL", "Login Disabled", ArrayOf(VT_BOOL, List(Variant(true), Variant(false))),
       {"True", "False"}},
      {"VT_UI1", "Description", ArrayOf(VT_UI1, List(Variant(std::uint8_t{7}), Variant(std::uint8_t{255}))),
       {"7", "255"}},
      {"VT_DISPATCH", "EMail Address",
       ArrayOf(VT_DISPATCH, List(Variant(address.get()))), {address_text}},
      {"VT_UNKNOWN", "Description",
       ArrayOf(VT_UNKNOWN, List(Variant(static_cast<IUnknown*>(address.get())))), {address_text}},
      {"VT_VARIANT of mixed types", "Description",
       ArrayOf(VT_VARIANT, List(Variant("x"), Variant(std::int32_t{5}))), {"x", "5"}},
      {"an array with another lower bound", "Description",
       ArrayOf(VT_BSTR, List(Variant("p"), Variant("q")), 3), {"p", "q"}},
      {"one value", "Description", Variant("plain"), {"plain"}},
      {"a value by reference", "Description", RefTo(held_text), {"by reference"}},
      {"an array by reference", "Description", RefTo(held_array), {"r1", "r2"}},
      {"Null gives no values", "Description", Variant::Null(), {}},
  };
  // clang-format on
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view field = c.field;
    if (OnLdap() && field.starts_with("Login ")) continue;  // of the store's base schema alone
    LateResult r = SetField(pat.get(), c.field, std::move(c.value));
    ASSERT_EQ(r.hr, S_OK) << r.description;
    Attribute* record = Record(pat.get(), c.field);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->modified());
    EXPECT_EQ(Buffered(*record), c.stored);
  }
  // The array form of a record without values is an empty array.
  EXPECT_EQ(Elements(Record(pat.get(), "Description")->ToVariant(false)), Texts{});
}

TEST_F(FieldAccessTest, SetFieldValueRefusalsLeaveNoPendingEdit) {
  struct Case {
    const char* name;
    Variant value;
    SCODE error;  // a message, or a bare HRESULT
  } cases[] = {
      {"a two-dimensional array", Texts2D(), DISP_E_TYPEMISMATCH},
      {"an empty array (upper bound below lower)", ArrayOf(VT_BSTR, {}), DISP_E_TYPEMISMATCH},
      {"an array of an element type not accepted",
       ArrayOf(VT_ERROR, List(Variant(std::int32_t{1}))), DISP_E_TYPEMISMATCH},
      {"a Null element", ArrayOf(VT_VARIANT, List(Variant("a"), Variant::Null())), 802},
      {"an element over the upper limit",
       ArrayOf(VT_BSTR, List(Variant("a"), Variant(std::string(SurnameLimit(), 'x')))), 830},
  };
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetField(pat.get(), "Surname", Variant("Before")).hr, S_OK);
    LateResult r = SetField(pat.get(), "Surname", std::move(c.value));
    if (c.error == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(r.hr, DISP_E_TYPEMISMATCH);
    } else {
      ExpectMessage(r, c.error);
    }
    Attribute* record = Record(pat.get(), "Surname");
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->modified());
    EXPECT_TRUE(record->values().empty());
  }
}

TEST_F(FieldAccessTest, TextsHoldingAZeroByteAreRefusedWhereverTheyWouldBecomeAValue) {
  // Records hold zero-terminated texts: each of these would be stored cut at the zero byte.
  auto cut = [](const char* before, const char* after) {
    return std::string(before) + '\0' + after;
  };
  Ref<IDispatch> postal;
  ASSERT_EQ(CreateObject("RiVizLib.KrPostalAddress", postal.Receive()), S_OK);
  ASSERT_EQ(LatePut(postal.get(), "Line1", Variant("1 Main St")).hr, S_OK);
  ASSERT_EQ(LatePut(postal.get(), "Line2", Variant(cut("Springfield", "x"))).hr, S_OK);
  struct Case {
    const char* name;
    const char* field;
    Variant value;
  } cases[] = {
      {"a text", "Surname", Variant(cut("Doe", "Smith"))},
      {"an element of an array", "Description",
       ArrayOf(VT_BSTR, List(Variant("first"), Variant(cut("second", "third"))))},
      {"a telephone number", "Telephone Number", Variant(cut("555-1", "555-2"))},
      {"a full name", "See Also", Variant(cut(kKim, "\\CN=Nobody"))},
      {"a line of a value object", "Postal Address", Variant(postal.get())},
      {"a value object's text", "Postal Address", Variant(cut("1 Main St, Springfield", "x"))},
  };
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMessage(SetField(pat.get(), c.field, std::move(c.value)), 831);
    Attribute* record = Record(pat.get(), c.field);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->modified());
  }
  ASSERT_EQ(LateCall(pat.get(), "Update").hr, S_OK);
  EXPECT_EQ(Stored(pat.get(), "Surname"), Texts{"Doe"});

  // Other names are written at once: refused before the old ones are removed.
  ASSERT_EQ(LatePut(pat.get(), "OtherNames", Variant("P")).hr, S_OK);
  ExpectMessage(LatePut(pat.get(), "OtherNames",
                        ArrayOf(VT_BSTR, List(Variant("Q"), Variant(cut("R", "S"))))),
                831);
  EXPECT_EQ(Stored(pat.get(), "CN"), (Texts{"Pat", "P"}));
}

TEST_F(FieldAccessTest, TheUpperLimitCountsTheTextAndItsZero) {
  // "Surname" admits SurnameLimit() bytes; a text of n characters needs n + 1.
  const std::size_t limit = SurnameLimit();
  struct Case {
    std::size_t length;
    bool accepted;
  } cases[] = {{1, true}, {limit - 2, true}, {limit - 1, true}, {limit, false}, {limit + 136, false}};
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    LateResult r = SetField(pat.get(), "Surname", Variant(std::string(c.length, 's')));
    if (c.accepted) {
      ASSERT_EQ(r.hr, S_OK) << r.description;
      EXPECT_TRUE(r.boolean());
      EXPECT_EQ(Buffered(*Record(pat.get(), "Surname")), Texts{std::string(c.length, 's')});
    } else {
      ExpectMessage(r, 830);
      EXPECT_EQ(r.description, "Field  value is larger than the maximum size allowed.");
    }
  }
}

TEST_F(FieldAccessTest, AbortDropsEveryEditAndKeepsTheRecords) {
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  ASSERT_EQ(SetField(pat.get(), "Surname", Variant("Smith")).hr, S_OK);
  ASSERT_EQ(
      SetField(pat.get(), "Telephone Number", ArrayOf(VT_BSTR, List(Variant("1"), Variant("2"))))
          .hr,
      S_OK);
  LateResult r = LateCall(pat.get(), "Abort");
  ASSERT_EQ(r.hr, S_OK) << r.description;
  EXPECT_EQ(r.value.vt(), VT_EMPTY);
  for (const char* field : {"Surname", "Telephone Number"}) {
    SCOPED_TRACE(field);
    Attribute* record = Record(pat.get(), field);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->modified());
    EXPECT_TRUE(record->values().empty());
  }
  EXPECT_EQ(Stored(pat.get(), "Surname"), Texts{"Doe"});
}

TEST_F(FieldAccessTest, OtherNamesAreTheNamesAfterTheFirstWrittenAtOnce) {
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  LateResult none = LateGet(pat.get(), "OtherNames");
  ASSERT_EQ(none.hr, S_OK) << none.description;
  EXPECT_EQ(none.value.vt(), VT_EMPTY);

  struct Step {
    const char* name;
    Variant names;
    Texts others;  // what OtherNames reads back; empty for VT_EMPTY
  } steps[] = {
      {"two names",
       ArrayOf(VT_VARIANT, List(Variant("Patricia"), Variant("P"))),
       {"Patricia", "P"}},
      {"an array of strings",
       ArrayOf(VT_BSTR, List(Variant("Tricia"), Variant("Trish"))),
       {"Tricia", "Trish"}},
      {"one string", Variant("Only"), {"Only"}},
      {"Null removes them", Variant::Null(), {}},
      {"empty removes none when there are none", Variant(), {}},
  };
  for (Step& s : steps) {
    SCOPED_TRACE(s.name);
    LateResult set = LatePut(pat.get(), "OtherNames", std::move(s.names));
    ASSERT_EQ(set.hr, S_OK) << set.description;
    // Written to the directory, not the edit buffer: a fresh entry object sees it.
    Texts all{"Pat"};
    all.insert(all.end(), s.others.begin(), s.others.end());
    EXPECT_EQ(Stored(EntryOf(kPat).get(), "CN"), all);
    LateResult get = LateGet(pat.get(), "OtherNames");
    ASSERT_EQ(get.hr, S_OK) << get.description;
    if (s.others.empty()) {
      EXPECT_EQ(get.value.vt(), VT_EMPTY);
    } else {
      EXPECT_EQ(Elements(get.value), s.others);
    }
  }
}

TEST_F(FieldAccessTest, OtherNamesOfAWrongTypeAreRefusedBeforeAnyNameIsRemoved) {
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  ASSERT_EQ(LatePut(pat.get(), "OtherNames", ArrayOf(VT_BSTR, List(Variant("A"), Variant("B")))).hr,
            S_OK);
  struct Case {
    const char* name;
    Variant names;
  } cases[] = {
      {"a number", Variant(std::int32_t{42})},
      {"a Boolean", Variant(true)},
      {"an array of numbers", ArrayOf(VT_I4, List(Variant(std::int32_t{1})))},
      {"a variant array holding a number",
       ArrayOf(VT_VARIANT, List(Variant("C"), Variant(std::int32_t{1})))},
      {"a two-dimensional array of strings", Texts2D()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    LateResult r = LatePut(pat.get(), "OtherNames", std::move(c.names));
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, kInvalidPropertyValue);
    EXPECT_EQ(Stored(pat.get(), "CN"), (Texts{"Pat", "A", "B"}));
  }
}

TEST_F(FieldAccessTest, OtherNamesTheDirectoryRefusesLeaveTheOldNames) {
  Ref<IDispatch> pat = EntryOf(kPat);
  ASSERT_TRUE(pat);
  ASSERT_EQ(LatePut(pat.get(), "OtherNames", ArrayOf(VT_BSTR, List(Variant("A"), Variant("B")))).hr,
            S_OK);
  // "Pat" is the first name and stays, so adding it again is refused after the removal was sent.
  LateResult r =
      LatePut(pat.get(), "OtherNames", ArrayOf(VT_BSTR, List(Variant("X"), Variant("Pat"))));
  ExpectMessage(r, 614);
  EXPECT_EQ(Stored(pat.get(), "CN"), (Texts{"Pat", "A", "B"}));
}

}  // namespace
}  // namespace riviz::testing
