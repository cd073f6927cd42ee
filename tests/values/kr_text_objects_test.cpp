// The structured value objects with text parts, through their dispatch interface: creation by ProgID, text forms, parsing and its failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/hresult.h"
#include "automation/type_library.h"
#include "tests/values/kr_object_fixture.h"
#include "values/kr_acl.h"
#include "values/kr_path.h"
#include "values/kr_value_object.h"

namespace riviz::testing {
namespace {

using KrTextObjectsTest = ValueObjectTest;

// Exercises the structured value objects mostly through late-bound property calls, the way a host
// reaches them. Most tests are tables in which a row names a class, Make creates an object for it,
// SetParts writes its properties and ExpectParts or PartText reads them back as text. Rows get
// their own objects, so nothing set in one row can leak into the next. The last two tests leave
// the texts and look at which objects are taken for an ACL and at the constants of the type
// library.
struct Part {
  const char* name;
  const char* text;  // numbers and dates as their automation text
};

// A property read as text by the automation conversion; "<hr>" when the read fails.
std::string PartText(IDispatch* object, const char* name) {
  LateResult r = LateGet(object, name);
  // A failed read becomes text such as "<" + name + ">" instead of ending the test, so the
  // mismatch that ExpectParts reports shows the HRESULT next to the expected part.
  if (FAILED(r.hr)) return "<" + std::string(HResultName(r.hr)) + ">";
  Variant text;
  EXPECT_EQ(r.value.ChangeType(VT_BSTR, &text), S_OK) << name;
  return std::string(text.bstr_view());
}

// Puts the parts in the given order and as text, so numbers and dates go through the property's
// own conversion. The ASSERT returns from this helper alone: a refused put skips the parts after
// it, but the calling test goes on.
void SetParts(IDispatch* object, const std::vector<Part>& parts) {
  for (const Part& p : parts) {
    ASSERT_EQ(LatePut(object, p.name, Variant(p.text)).hr, S_OK) << p.name;
  }
}

// Compares just the listed parts and goes on after a mismatch. A property that a row leaves out is
// not checked at all.
void ExpectParts(IDispatch* object, const std::vector<Part>& parts) {
  for (const Part& p : parts) EXPECT_EQ(PartText(object, p.name), p.text) << p.name;
}

// Reads the default member by its fixed id rather than by name, as a host does when an object
// stands where a value is wanted. No exception info is asked for, so a failure is seen in hr
// alone.
LateResult GetDefault(IDispatch* object) {
  LateResult out;
  DISPPARAMS none{};
  out.hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                          out.value.ptr(), nullptr, nullptr);
  return out;
}

TEST_F(KrTextObjectsTest, EveryProgIdMakesANewObjectWhoseDefaultIsItsValue) {
  struct Case {
    const char* name;
    const char* new_value;
    bool described;  // a coclass of the type library
  } cases[] = {
      {"KrACL", ", , 0", true},        {"KrEMailAddress", "", true},
      {"KrHold", ", 0", false},        {"KrNetAddress", "IPX: ", true},
      {"KrOctetString", "", true},     {"KrPath", ", ", true},
      {"KrPostalAddress", "", true},   {"KrTimeStamp", "12:00:00 AM", true},
      {"KrTypedName", ", 0, 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IDispatch> object = Make(c.name);
    ASSERT_TRUE(object);
    EXPECT_EQ(LateGet(object.get(), "Value").text(), c.new_value);
    EXPECT_EQ(LateGet(object.get(), "_Value").text(), c.new_value);
    EXPECT_EQ(GetDefault(object.get()).text(), c.new_value);
    // A host's conversion of the object to text goes through the same default.
    Variant text;
    EXPECT_EQ(Variant(object.get()).ChangeType(VT_BSTR, &text), S_OK);
    EXPECT_EQ(text.bstr_view(), c.new_value);
    EXPECT_EQ(TypeLibrary::Module().FindCoclass(c.name) != nullptr, c.described);
  }
  Ref<IDispatch> name = Make("KrTypedName");
  ASSERT_EQ(LatePut(name.get(), "_Value", Variant("CN=Pat, 1, 2")).hr, S_OK);
  EXPECT_EQ(PartText(name.get(), "Interval"), "2");
}

// Pins the ids that callers may have bound to. Index 0 is _Value because DISPID_VALUE is 0, which
// makes it the default member. Value has no common id: it is 4 in KrACL but 1 in KrEMailAddress,
// so reordering a class's members changes its interface.
TEST_F(KrTextObjectsTest, MembersHaveTheirFixedDispatchIds) {
  struct Case {
    const char* name;
    std::vector<const char*> members;  // member i has dispatch id i
  } cases[] = {
      {"KrACL", {"_Value", "ProtectedFieldName", "SubjectName", "Privileges", "Value"}},
      {"KrEMailAddress", {"_Value", "Value", "Address", "Type"}},
      {"KrHold", {"_Value", "Name", "Amount", "Value"}},
      {"KrNetAddress", {"_Value", "DataLength", "Value", "Type", "Data"}},
      {"KrOctetString", {"_Value", "Data", "DataLength", "Value"}},
      {"KrPath", {"_Value", "VolumeName", "Path", "NameSpaceType", "Value"}},
      {"KrPostalAddress",
       {"_Value", "Line1", "Line2", "Line3", "Line4", "Line5", "Line6", "Value"}},
      {"KrTimeStamp", {"_Value", "Date", "EventID", "Value"}},
      {"KrTypedName", {"_Value", "Name", "Level", "Interval", "Value"}},
  };
  for (const Case& c : cases) {
    Ref<IDispatch> object = Make(c.name);
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      SCOPED_TRACE(std::string(c.name) + "." + c.members[i]);
      // DISPID_UNKNOWN is -1, which no index equals, so a lookup that succeeds without writing the
      // id is still caught.
      DISPID id = DISPID_UNKNOWN;
      const char* names[] = {c.members[i]};
      EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
      EXPECT_EQ(id, static_cast<DISPID>(i));
    }
  }
}

TEST_F(KrTextObjectsTest, TextFormsReadBackAsTheirParts) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
    // The order in the text is not the order of the dispatch ids: an ACL's text starts with
    // SubjectName, though ProtectedFieldName has the lower id.
    const char* value;
  } cases[] = {
      // clang-format off
      {"KrACL",
       {{"SubjectName", "CN=Pat.O=Acme"}, {"ProtectedFieldName", "Surname"}, {"Privileges", "3"}},
       "CN=Pat.O=Acme, Surname, 3"},
      {"KrEMailAddress", {{"Address", "pat@acme.example"}, {"Type", "0"}}, "pat@acme.example"},
      {"KrEMailAddress", {{"Address", "pat@acme.example"}, {"Type", "2"}}, "pat@acme.example, 2"},
      {"KrHold", {{"Name", "CN=Pat"}, {"Amount", "0"}}, "CN=Pat, 0"},
      {"KrHold", {{"Name", "CN=Pat"}, {"Amount", "-5"}}, "CN=Pat, -5"},
      {"KrPath", {{"VolumeName", "VOL1"}, {"Path", "/pub/a"}, {"NameSpaceType", "0"}},
       "VOL1, /pub/a"},
      {"KrPath", {{"VolumeName", "VOL1"}, {"Path", "/pub/a"}, {"NameSpaceType", "2"}},
       "VOL1, /pub/a, 2"},
      {"KrPostalAddress",
       {{"Line1", "1 Main St"}, {"Line2", ""}, {"Line3", "Springfield"}, {"Line4", ""},
        {"Line5", ""}, {"Line6", ""}},
       "1 Main St, , Springfield"},
      {"KrPostalAddress",
       {{"Line1", ""}, {"Line2", ""}, {"Line3", ""}, {"Line4", ""}, {"Line5", ""}, {"Line6", "Z"}},
       ", , , , , Z"},
      {"KrTimeStamp", {{"Date", "1/2/2026 3:04:05 PM"}, {"EventID", "0"}}, "1/2/2026 3:04:05 PM"},
      {"KrTimeStamp", {{"Date", "1/2/2026 3:04:05 PM"}, {"EventID", "7"}},
       "1/2/2026 3:04:05 PM, 7"},
      {"KrTypedName", {{"Name", "CN=Pat.O=Acme"}, {"Level", "1"}, {"Interval", "60"}},
       "CN=Pat.O=Acme, 1, 60"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    Ref<IDispatch> object = Make(c.name);
    SetParts(object.get(), c.parts);
    EXPECT_EQ(LateGet(object.get(), "Value").text(), c.value);

    // Parsing goes into a second object, since on the first one the parts would already be right
    // even if parsing did nothing.
    Ref<IDispatch> parsed = Make(c.name);
    ASSERT_EQ(LatePut(parsed.get(), "Value", Variant(c.value)).hr, S_OK);
    ExpectParts(parsed.get(), c.parts);
  }
}

// Setting the text replaces the whole value instead of merging into it. With Level 4 and Interval
// 5 set, the text "CN=Pat" leaves both at 0. Parts beyond the last property are dropped without an
// error: "a,b,c,d,e,f,g" fills Line1 to Line6 and loses "g". Blanks, tabs and line ends around a
// part are trimmed, and "2.5" becomes 2, as automation rounds a half to the even number.
TEST_F(KrTextObjectsTest, ParsingTakesPartsInOrderAndResetsThoseNotGiven) {
  struct Case {
    const char* name;
    std::vector<Part> before;  // set first, to show what parsing resets
    const char* text;
    std::vector<Part> after;
  } cases[] = {
      // clang-format off
      // A fourth part of an ACL is ignored.
      {"KrACL", {}, "[Public], Surname, 3, 4",
       {{"SubjectName", "[Public]"}, {"ProtectedFieldName", "Surname"}, {"Privileges", "3"}}},
      {"KrACL", {{"ProtectedFieldName", "Old"}, {"Privileges", "9"}}, "  CN=Pat  ",
       {{"SubjectName", "CN=Pat"}, {"ProtectedFieldName", ""}, {"Privileges", "0"}}},
      {"KrEMailAddress", {{"Type", "5"}}, "pat@acme.example",
       {{"Address", "pat@acme.example"}, {"Type", "0"}}},
      {"KrEMailAddress", {}, " pat@acme.example ,2 ",
       {{"Address", "pat@acme.example"}, {"Type", "2"}}},
      {"KrHold", {{"Amount", "4"}}, "CN=Pat,", {{"Name", "CN=Pat"}, {"Amount", "0"}}},
      {"KrPath", {{"NameSpaceType", "3"}}, "VOL1 , /pub/a",
       {{"VolumeName", "VOL1"}, {"Path", "/pub/a"}, {"NameSpaceType", "0"}}},
      {"KrPostalAddress", {{"Line5", "old"}, {"Line6", "old"}}, "1 Main St, , Springfield",
       {{"Line1", "1 Main St"}, {"Line2", ""}, {"Line3", "Springfield"}, {"Line4", ""},
        {"Line5", ""}, {"Line6", ""}}},
      {"KrPostalAddress", {}, "a,b,c,d,e,f,g",
       {{"Line1", "a"}, {"Line5", "e"}, {"Line6", "f"}}},
      {"KrTimeStamp", {{"EventID", "9"}}, "1/2/2026", {{"Date", "1/2/2026"}, {"EventID", "0"}}},
      {"KrTypedName", {{"Level", "4"}, {"Interval", "5"}}, "CN=Pat",
       {{"Name", "CN=Pat"}, {"Level", "0"}, {"Interval", "0"}}},
      // An empty number part is 0; numbers convert as automation numbers do.
      {"KrTypedName", {}, "CN=Pat, , 3",
       {{"Name", "CN=Pat"}, {"Level", "0"}, {"Interval", "3"}}},
      {"KrTypedName", {}, "\tCN=Pat ,  12 , 2.5\n",
       {{"Name", "CN=Pat"}, {"Level", "12"}, {"Interval", "2"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " \"" + c.text + "\"");
    Ref<IDispatch> object = Make(c.name);
    SetParts(object.get(), c.before);
    ASSERT_EQ(LatePut(object.get(), "Value", Variant(c.text)).hr, S_OK);
    ExpectParts(object.get(), c.after);
  }
}

// Parsing is not atomic: parts are stored one by one, and the first that does not convert ends it.
// "CN=Pat, 1, soon" leaves the new Name and Level 1, and Interval is 0 instead of its earlier 9,
// so the reset has happened even though the set failed. A caller cannot count on the old value
// after an error.
TEST_F(KrTextObjectsTest, APartThatDoesNotConvertFailsAfterThePartsBeforeIt) {
  struct Case {
    const char* name;
    std::vector<Part> before;
    const char* text;
    // The conversion's own HRESULT reaches the caller, not DISP_E_EXCEPTION as for a refused set.
    // 2147483648 is one more than a signed 32-bit number can hold, hence an overflow and not a
    // type mismatch.
    HRESULT error;
    std::vector<Part> after;
  } cases[] = {
      // clang-format off
      {"KrTypedName", {{"Interval", "9"}}, "CN=Pat, 1, soon", DISP_E_TYPEMISMATCH,
       {{"Name", "CN=Pat"}, {"Level", "1"}, {"Interval", "0"}}},
      {"KrTypedName", {}, "CN=Pat, x, 1", DISP_E_TYPEMISMATCH,
       {{"Name", "CN=Pat"}, {"Level", "0"}, {"Interval", "0"}}},
      {"KrACL", {}, "[Public], Surname, all", DISP_E_TYPEMISMATCH,
       {{"SubjectName", "[Public]"}, {"ProtectedFieldName", "Surname"}, {"Privileges", "0"}}},
      {"KrEMailAddress", {}, "pat@acme.example, 2147483648", DISP_E_OVERFLOW,
       {{"Address", "pat@acme.example"}, {"Type", "0"}}},
      {"KrHold", {}, "CN=Pat, lots", DISP_E_TYPEMISMATCH, {{"Name", "CN=Pat"}}},
      {"KrPath", {}, "VOL1, /a, unix", DISP_E_TYPEMISMATCH,
       {{"VolumeName", "VOL1"}, {"Path", "/a"}}},
      // The date comes first: it keeps its old value, the event id is already reset.
      {"KrTimeStamp", {{"Date", "1/2/2026"}, {"EventID", "3"}}, "", DISP_E_TYPEMISMATCH,
       {{"Date", "1/2/2026"}, {"EventID", "0"}}},
      {"KrTimeStamp", {}, "someday, 3", DISP_E_TYPEMISMATCH, {{"EventID", "0"}}},
      {"KrTimeStamp", {}, "1/2/2026, three", DISP_E_TYPEMISMATCH,
       {{"Date", "1/2/2026"}, {"EventID", "0"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " \"" + c.text + "\"");
    Ref<IDispatch> object = Make(c.name);
    SetParts(object.get(), c.before);
    // A non-fatal check, so the parts left behind are still compared when the error code is wrong.
    EXPECT_EQ(LatePut(object.get(), "Value", Variant(c.text)).hr, c.error);
    ExpectParts(object.get(), c.after);
  }
}

// A refused set is a raised error: hr says DISP_E_EXCEPTION, and the real code and message are in
// the exception's scode and description.
TEST_F(KrTextObjectsTest, ReadOnlyPropertiesAreRefusedWithTheFrameworkError) {
  struct Case {
    const char* name;
    const char* property;
    const char* unchanged;  // the property's value after the refused set
  } cases[] = {
      {"KrNetAddress", "Value", "IPX: "},
      {"KrNetAddress", "_Value", "IPX: "},
      {"KrNetAddress", "DataLength", "0"},
      {"KrOctetString", "DataLength", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "." + c.property);
    Ref<IDispatch> object = Make(c.name);
    // "12" would convert to a number, so DataLength refuses it for being read-only and not for its
    // type.
    LateResult r = LatePut(object.get(), c.property, Variant("12"));
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, CTL_E_SETNOTSUPPORTED);
    EXPECT_EQ(r.description, "This property cannot be set");
    EXPECT_EQ(PartText(object.get(), c.property), c.unchanged);
  }
}

// A host's object that claims the interface id of an ACL.
class ForeignAcl final : public DispatchObject {
 public:
  // A function-local static, built on first use and shared by the instances, so the table outlives
  // the objects constructed with it.
  static const DispatchTable& Table() {
    static const DispatchTable table({"ForeignAcl", "IKrACL", kIID_IKrACL}, {});
    return table;
  }
  ForeignAcl() : DispatchObject(Table()) {}

 protected:
  // Claims the ACL's interface id, so QueryInterface alone cannot tell this object from the
  // module's own. The cast to IDispatch* settles which pointer goes into the void*, since the
  // receiver reads it back as an IDispatch*.
  void* FindInterface(REFIID iid) noexcept override {
    if (iid == kIID_IKrACL) return static_cast<IDispatch*>(this);
    return DispatchObject::FindInterface(iid);
  }
};

// Separates answering to an interface id from being the module's class. FromDispatch gives an
// empty result, not an error, for an object of another class, for a foreign object and for null.
TEST_F(KrTextObjectsTest, OnlyTheModulesOwnObjectOfAClassIsTakenForIt) {
  Ref<IDispatch> acl = Make("KrACL");
  Ref<IDispatch> path = Make("KrPath");
  Ref<IDispatch> foreign = MakeRef<ForeignAcl>();

  Ref<IDispatch> answered;
  EXPECT_EQ(acl->QueryInterface(kIID_IKrACL, reinterpret_cast<void**>(answered.Receive())), S_OK);
  EXPECT_EQ(answered.get(), acl.get());
  EXPECT_EQ(path->QueryInterface(kIID_IKrACL, reinterpret_cast<void**>(answered.Receive())),
            E_NOINTERFACE);

  // The result must be the very object passed in, not a copy of it, so the pointers are compared.
  EXPECT_EQ(KrValueObject::FromDispatch<KrACL>(acl.get()).get(),
            DispatchObject::Downcast<KrACL>(acl.get()));
  EXPECT_FALSE(KrValueObject::FromDispatch<KrACL>(path.get()));
  // This object passes the interface query, but it is no KrACL in C++; converting it on the
  // strength of the id would use it as a type it does not have.
  EXPECT_FALSE(KrValueObject::FromDispatch<KrACL>(foreign.get()));
  EXPECT_FALSE(KrValueObject::FromDispatch<KrACL>(nullptr));
  EXPECT_TRUE(KrValueObject::FromDispatch<KrPath>(path.get()));
}

TEST_F(KrTextObjectsTest, TheEnumerationsAreInTheTypeLibraryByName) {
  struct Case {
    const char* enumeration;
    const char* constant;
    std::int32_t value;
  } cases[] = {
      {"KrPrivileges", "EntryBrowse", 1},  {"KrPrivileges", "EntryMask", 31},
      {"KrPrivileges", "FieldCompare", 1}, {"KrPrivileges", "FieldSupervisor", 32},
      {"KrPrivileges", "FieldMask", 47},   {"KrNetAddressType", "AT_IPX", 0},
      {"KrNetAddressType", "AT_TCP6", 11}, {"KrNetAddressType", "AT_COUNT", 13},
      {"KrNameSpaceType", "KRNS_DOS", 0},  {"KrNameSpaceType", "KRNS_LONG", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enumeration) + "." + c.constant);
    const EnumInfo* info = TypeLibrary::Module().FindEnum(c.enumeration);
    ASSERT_NE(info, nullptr);
    const EnumValue* found = nullptr;
    for (const EnumValue& v : info->values) {
      if (std::string_view(v.name) == c.constant) found = &v;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, c.value);
  }
  const EnumInfo* types = TypeLibrary::Module().FindEnum("KrNetAddressType");
  ASSERT_NE(types, nullptr);
  EXPECT_STREQ(types->values.back().help,
               "Returns the maximum number of network address types defined.");
}

}  // namespace
}  // namespace riviz::testing
