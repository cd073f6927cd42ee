// KrFields and KrField through their dispatch interfaces: a layout's fields as the directory defines them, fields added to existing and new layouts.
#include "schema/kr_fields.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "automation/framework_errors.h"
#include "tests/schema/schema_tree.h"

namespace riviz::testing {
namespace {

// Checks a layout's field list in its two states. For a layout in the directory the list can be
// read by position, name and enumerator, and Add writes a new optional field straight to the
// definition. For a layout still being made it can only take fields, which reach the directory
// when the layout itself is added. What Add wrote is read back with ClientDefinition, past the
// collection, so the two ways check each other. Listed is one row of such a list, compared by name
// and optional flag.
struct Listed {
  std::string name;
  bool optional;
  friend bool operator==(const Listed&, const Listed&) = default;
};

// Lets gtest print a failed comparison as, for example, Surname (mandatory) instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Listed& f) {
  return out << f.name << (f.optional ? " (optional)" : " (mandatory)");
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. After a failure the field still goes back to the caller.
Ref<IDispatch> NewField(const char* name, bool optional) {
  Ref<IDispatch> field;
  EXPECT_EQ(CreateObject("RiVizLib.KrField", field.Receive()), S_OK);
  EXPECT_EQ(LatePut(field.get(), "Name", Variant(name)).hr, S_OK);
  EXPECT_EQ(LatePut(field.get(), "Optional", Variant(optional)).hr, S_OK);
  return field;
}

class KrFieldsOfLayouts : public SchemaTree {
 protected:
  Ref<IDispatch> FieldsOf(const char* layout) {
    LateResult item = LateGet(Layouts().get(), "Item", Args(Variant(layout)));
    EXPECT_EQ(item.hr, S_OK) << layout << ": " << item.description;
    LateResult fields = LateGet(item.dispatch(), "Fields");
    EXPECT_EQ(fields.hr, S_OK) << fields.description;
    // The caller gets a reference of its own, as item and fields end with this function.
    return Ref<IDispatch>(fields.dispatch());
  }

  static std::vector<Listed> Listing(IDispatch* fields) {
    std::vector<Listed> out;
    std::int32_t count = LateGet(fields, "Count").integer();
    // Goes through Item with positions 0 to Count - 1 and not through the enumerator, which is
    // compared separately.
    for (std::int32_t i = 0; i < count; ++i) {
      LateResult field = LateGet(fields, "Item", Args(Variant(i)));
      EXPECT_EQ(field.hr, S_OK) << field.description;
      out.push_back({LateGet(field.dispatch(), "Name").text(),
                     LateGet(field.dispatch(), "Optional").boolean()});
    }
    return out;
  }
};

// In the five lists of a definition the fourth holds the mandatory fields and the fifth the
// optional ones. For Badge, Object Class and the naming field CN drop out of the fourth, which
// leaves Surname; Description and Title follow from the fifth.
TEST_F(KrFieldsOfLayouts, AreTheOwnMandatoryFieldsLessNamingAndObjectClassThenTheOptionalOnes) {
  // A layout whose mandatory list names its class field and its naming field.
  ASSERT_EQ(ClientDefineLayout("Badge", 2,
                               {{{"Top"},
                                 {"Organizational Unit"},
                                 {"CN"},
                                 {"Object Class", "CN", "Surname"},
                                 {"Description", "Title"}}}),
            KR_OK);
  struct Case {
    const char* layout;
    std::vector<Listed> fields;
  } cases[] = {
      {"Badge", {{"Surname", false}, {"Description", true}, {"Title", true}}},
      {"Person",
       {{"Surname", false},
        {"Description", true},
        {"See Also", true},
        {"Telephone Number", true},
        {"Full Name", true},
        {"Given Name", true},
        {"Initials", true},
        {"Generational Qualifier", true}}},
      // Its only mandatory field names it; nothing of Top comes with it.
      {"Country", {{"Description", true}, {"See Also", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // Person and Country are the store's base layouts; an LDAP server's lists are its own.
    if (OnLdap() && std::string_view(c.layout) != "Badge") continue;
    Ref<IDispatch> fields = FieldsOf(c.layout);
    EXPECT_EQ(Listing(fields.get()), c.fields);
    std::vector<std::string> names;
    for (const Listed& f : c.fields) names.push_back(f.name);
    EXPECT_EQ(EnumeratedNames(fields.get()), names);
  }
}

TEST_F(KrFieldsOfLayouts, ItemFindsANameInAnyCaseAndMakesANewFieldEachTime) {
  Ref<IDispatch> fields = FieldsOf("Person");
  LateResult one = LateGet(fields.get(), "Item", Args(Variant("surname")));
  LateResult two = LateGet(fields.get(), "Item", Args(Variant("SURNAME")));
  ASSERT_EQ(one.hr, S_OK);
  ASSERT_EQ(two.hr, S_OK);
  // Two lookups give two objects, unlike the collection of field types, which gives back the one
  // it keeps.
  EXPECT_NE(one.dispatch(), two.dispatch());
  EXPECT_EQ(LateGet(one.dispatch(), "Name").text(), "Surname");
  EXPECT_FALSE(LateGet(one.dispatch(), "Optional").boolean());
  // The field's type comes from the tree's field types.
  EXPECT_EQ(LateGet(one.dispatch(), "TypeName").text(), "String");
  EXPECT_EQ(LateGet(LateGet(fields.get(), "Item", Args(Variant("See Also"))).dispatch(), "TypeName")
                .text(),
            "String");

  std::string text(FrameworkErrorInfoOf(FrameworkError::kSetNotAllowed).description);
  ExpectRaised(LatePut(one.dispatch(), "Name", Variant("Other")), kSetNotAllowedCode, text);
  ExpectRaised(LatePut(one.dispatch(), "Optional", Variant(true)), kSetNotAllowedCode, text);
  EXPECT_FALSE(LateGet(one.dispatch(), "Optional").boolean());

  // Fields left out of the list cannot be reached by name either; the class field is treated as
  // missing.
  ExpectRaised(LateGet(fields.get(), "Item", Args(Variant("Object Class"))), 603,
               "Directory field not found");
  std::int32_t count = LateGet(fields.get(), "Count").integer();
  EXPECT_EQ(LateGet(fields.get(), "Item", Args(Variant(count))).hr, DISP_E_BADINDEX);
  EXPECT_EQ(LateGet(fields.get(), "Item", Args(Variant(std::int32_t{-1}))).hr, DISP_E_BADINDEX);
}

TEST_F(KrFieldsOfLayouts, AddOnADirectoryLayoutTakesOnlyNewOptionalFields) {
  ASSERT_EQ(ClientDefineLayout(
                "Badge", 2,
                {{{"Top"}, {"Organizational Unit"}, {"CN"}, {"CN", "Surname"}, {"Description"}}}),
            KR_OK);
  Ref<IDispatch> fields = FieldsOf("Badge");
  // Surname and Description; CN is the naming field and is not counted.
  ASSERT_EQ(LateGet(fields.get(), "Count").integer(), 2);
  struct Case {
    const char* name;
    bool optional;
    SCODE code;
    const char* text;
  } refused[] = {
      // A name already there, whatever the case, before the optional check.
      {"SURNAME", false, 615, "Directory field already exists"},
      {"description", true, 615, "Directory field already exists"},
      {"Given Name", false, 814, "Only optional fields may be added to existing layouts"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ExpectRaised(LateCall(fields.get(), "Add", Args(Variant(NewField(c.name, c.optional).get()))),
                 c.code, c.text);
  }
  // Asks the client directly, to show that the refused fields have not reached the directory.
  EXPECT_EQ(ClientDefinition("Badge").lists[4], std::vector<std::string>{"Description"});

  LateResult added =
      LateCall(fields.get(), "Add", Args(Variant(NewField("Given Name", true).get())));
  // An LDAP tree refuses the request itself, and that refusal is checked before the skip;
  // GTEST_SKIP leaves the test, so nothing below runs there.
  if (OnLdap()) {
    ExpectRaised(added, 600, "Directory Services API error: -303 Invalid request or argument");
    GTEST_SKIP() << "an LDAP tree's layouts take no new fields through the client";
  }
  ASSERT_EQ(added.hr, S_OK) << added.description;
  EXPECT_TRUE(added.boolean());
  EXPECT_EQ(ClientDefinition("Badge").lists[4],
            (std::vector<std::string>{"Description", "Given Name"}));
  // The list reads the definition again.
  EXPECT_EQ(Listing(fields.get()),
            (std::vector<Listed>{{"Surname", false}, {"Description", true}, {"Given Name", true}}));
}

// Add on such a list defines nothing yet: the fields wait with the layout until the Add of
// Layouts() defines it with them.
TEST_F(KrFieldsOfLayouts, ANewLayoutsFieldsOnlyGatherWhatAddSends) {
  Ref<IDispatch> layout = New("RiVizLib.KrLayout");
  ASSERT_EQ(LatePut(layout.get(), "Name", Variant("Visitor")).hr, S_OK);
  ASSERT_EQ(LatePut(layout.get(), "BasedOn", Variant("Top")).hr, S_OK);
  ASSERT_EQ(LatePut(layout.get(), "Containment", Variant("Organizational Unit")).hr, S_OK);
  LateResult got = LateGet(layout.get(), "Fields");
  ASSERT_EQ(got.hr, S_OK);
  IDispatch* fields = got.dispatch();
  // The layout has to give the same list object each time, or fields added through one reference
  // would be missing from the other.
  EXPECT_EQ(LateGet(layout.get(), "Fields").dispatch(), fields);

  const char* kWriteOnly = "Can't read items; iterator is write-only";
  ExpectRaised(LateGet(fields, "Count"), 817, kWriteOnly);
  ExpectRaised(LateGet(fields, "Item", Args(Variant(std::int32_t{0}))), 817, kWriteOnly);
  ExpectRaised(LateGet(fields, "_NewEnum"), 817, kWriteOnly);

  Ref<IDispatch> fresh = New("RiVizLib.KrField");
  // A field is optional unless told otherwise, so a mandatory one has to set Optional to False.
  EXPECT_TRUE(LateGet(fresh.get(), "Optional").boolean());
  EXPECT_EQ(LateGet(fresh.get(), "Name").text(), "");
  EXPECT_EQ(LateGet(fresh.get(), "TypeName").text(), "");

  // Mandatory and optional fields come mixed: the definition must sort them into two lists and
  // keep the order of adding within each.
  for (Ref<IDispatch> field : {NewField("Surname", false), NewField("Description", true),
                               NewField("Given Name", false), NewField("Title", true)}) {
    LateResult added = LateCall(fields, "Add", Args(Variant(field.get())));
    ASSERT_EQ(added.hr, S_OK) << added.description;
    EXPECT_TRUE(added.boolean());
  }
  // A duplicate is found regardless of case and of the Optional flag, even though the list cannot
  // be read from outside.
  ExpectRaised(LateCall(fields, "Add", Args(Variant(NewField("TITLE", false).get()))), 615,
               "Directory field already exists");
  ExpectRaised(LateGet(fields, "Count"), 817, kWriteOnly);

  ASSERT_EQ(LateCall(Layouts().get(), "Add", Args(Variant(layout.get()))).hr, S_OK);
  ClientLayout held = ClientDefinition("Visitor");
  ASSERT_EQ(held.result, KR_OK);
  EXPECT_TRUE(held.lists[2].empty());
  EXPECT_EQ(held.lists[3], (std::vector<std::string>{"Surname", "Given Name"}));
  EXPECT_EQ(held.lists[4], (std::vector<std::string>{"Description", "Title"}));
  EXPECT_EQ(
      Listing(FieldsOf("Visitor").get()),
      (std::vector<Listed>{
          {"Surname", false}, {"Given Name", false}, {"Description", true}, {"Title", true}}));
}

TEST_F(KrFieldsOfLayouts, ADefinitionLargerThanTheDefaultBufferIsReadWhole) {
  // Forty long optional field names make a definition of several kilobytes.
  std::vector<std::string> optional;
  // Each name has 6 + 3 + 1 + 100 = 110 characters, so the forty make 4,400 before any overhead.
  for (int i = 0; i < 40; ++i) {
    std::string name = "Field " + std::to_string(100 + i) + " " + std::string(100, 'x');
    ASSERT_EQ(ClientDefineFieldType(name, KR_SYN_CI_STRING), KR_OK);
    optional.push_back(name);
  }
  // The naming and mandatory lists are empty, so the fields read back must equal the optional list
  // exactly.
  ASSERT_EQ(ClientDefineLayout("Wide", 2, {{{"Top"}, {"Organizational Unit"}, {}, {}, optional}}),
            KR_OK);
  Ref<IDispatch> fields = FieldsOf("Wide");
  std::vector<std::string> names;
  for (const Listed& f : Listing(fields.get())) names.push_back(f.name);
  EXPECT_EQ(names, optional);
  // BasedOn comes from the first list of the same large definition, so its start is checked as
  // well.
  LateResult wide = LateGet(Layouts().get(), "Item", Args(Variant("Wide")));
  EXPECT_EQ(LateGet(wide.dispatch(), "BasedOn").text(), "Top");
}

}  // namespace
}  // namespace riviz::testing
