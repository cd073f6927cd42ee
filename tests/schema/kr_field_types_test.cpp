// KrFieldTypes and KrFieldType through their dispatch interfaces: directory field types, new ones defined by Add, Remove, the index rules and enumeration.
#include "schema/kr_field_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "automation/framework_errors.h"
#include "schema/kr_field_type.h"
#include "tests/schema/schema_tree.h"

namespace riviz::testing {
namespace {

using KrFieldTypesTest = SchemaTree;

// Drives the field type collection and its objects mostly by late-bound calls, as a host would,
// and checks the results against error codes, texts and the client's own list of names. Types
// reach the directory either through the collection's Add or straight through
// ClientDefineFieldType; when a collection or enumerator is already in use, the direct way is
// followed by Refresh or Reset before the new type is looked for. Counts are compared with one
// read earlier in the same test, and some rows are skipped when the tree is on an LDAP server.
std::string SetNotAllowedText() {
  return std::string(FrameworkErrorInfoOf(FrameworkError::kSetNotAllowed).description);
}

// Follows one type through its life: defined, found, refused a second time, used by a layout, kept
// while in use, removed. The steps build on each other, so their order cannot be changed freely.
TEST_F(KrFieldTypesTest, AddDefinesAFieldTypeThatLayoutsCanUseAndRemoveTakesItAway) {
  Ref<IDispatch> types = FieldTypes();
  // The starting count depends on the tree, so later checks use before + 1 and, after the removal,
  // before again.
  std::int32_t before = LateGet(types.get(), "Count").integer();
  ASSERT_GT(before, 0);

  Ref<IDispatch> badge = New("RiVizLib.KrFieldType");
  ASSERT_EQ(LatePut(badge.get(), "Name", Variant("Badge Number")).hr, S_OK);
  ASSERT_EQ(LatePut(badge.get(), "Syntax", Variant(std::int16_t{27})).hr, S_OK);
  ASSERT_EQ(LatePut(badge.get(), "SingleValued", Variant(true)).hr, S_OK);
  LateResult added = LateCall(types.get(), "Add", Args(Variant(badge.get())));
  ASSERT_EQ(added.hr, S_OK) << added.description;
  EXPECT_TRUE(added.boolean());

  // The kept collection, already read once, sees the new definition.
  EXPECT_EQ(LateCall(types.get(), "Refresh").hr, S_OK);
  EXPECT_EQ(LateGet(types.get(), "Count").integer(), before + 1);
  // Asked for in lower case, the type comes back under the name it was defined with, and as
  // another object than the one handed to Add.
  LateResult item = LateGet(types.get(), "Item", Args(Variant("badge number")));
  ASSERT_EQ(item.hr, S_OK) << item.description;
  EXPECT_NE(item.dispatch(), badge.get());
  EXPECT_EQ(LateGet(item.dispatch(), "Name").text(), "Badge Number");
  EXPECT_EQ(LateGet(item.dispatch(), "Syntax").integer(), 27);
  EXPECT_EQ(LateGet(item.dispatch(), "SyntaxName").text(), "Interval");
  EXPECT_EQ(LateGet(item.dispatch(), "TypeName").text(), "Long");
  EXPECT_TRUE(LateGet(item.dispatch(), "SingleValued").boolean());
  EXPECT_TRUE(LateGet(item.dispatch(), "Removable").boolean());
  // The host's object stays new: defining it again is the directory's refusal.
  EXPECT_EQ(LatePut(badge.get(), "Name", Variant("Badge Number")).hr, S_OK);
  ExpectRaised(LateCall(types.get(), "Add", Args(Variant(badge.get()))), 615,
               "Directory field already exists");

  // A layout takes it as a field, with its type found through the cache.
  Ref<IDispatch> holder = New("RiVizLib.KrLayout");
  ASSERT_EQ(LatePut(holder.get(), "Name", Variant("Badge Holder")).hr, S_OK);
  ASSERT_EQ(LatePut(holder.get(), "BasedOn", Variant("Top")).hr, S_OK);
  ASSERT_EQ(LatePut(holder.get(), "Containment", Variant("Organizational Unit")).hr, S_OK);
  Ref<IDispatch> field = New("RiVizLib.KrField");
  ASSERT_EQ(LatePut(field.get(), "Name", Variant("Badge Number")).hr, S_OK);
  // A Ref of its own, because the LateResult it is taken from is a temporary that ends with this
  // statement.
  Ref<IDispatch> holder_fields(LateGet(holder.get(), "Fields").dispatch());
  ASSERT_EQ(LateCall(holder_fields.get(), "Add", Args(Variant(field.get()))).hr, S_OK);
  Ref<IDispatch> layouts = Layouts();
  ASSERT_EQ(LateCall(layouts.get(), "Add", Args(Variant(holder.get()))).hr, S_OK);
  LateResult held = LateGet(layouts.get(), "Item", Args(Variant("Badge Holder")));
  ASSERT_EQ(held.hr, S_OK) << held.description;
  LateResult first = LateGet(LateGet(held.dispatch(), "Fields").dispatch(), "Item",
                             Args(Variant(std::int32_t{0})));
  ASSERT_EQ(first.hr, S_OK) << first.description;
  EXPECT_EQ(LateGet(first.dispatch(), "Name").text(), "Badge Number");
  EXPECT_EQ(LateGet(first.dispatch(), "TypeName").text(), "Long");

  // While a layout names it the directory keeps it; then it goes.
  ExpectRaised(LateCall(types.get(), "Remove", Args(Variant("Badge Number"))), 644,
               "Layout or field type is in use");
  ASSERT_TRUE(LateCall(layouts.get(), "Remove", Args(Variant("Badge Holder"))).boolean());
  LateResult removed = LateCall(types.get(), "Remove", Args(Variant("BADGE NUMBER")));
  ASSERT_EQ(removed.hr, S_OK) << removed.description;
  EXPECT_TRUE(removed.boolean());
  EXPECT_EQ(LateGet(types.get(), "Count").integer(), before);
  ExpectRaised(LateGet(types.get(), "Item", Args(Variant("Badge Number"))), 603,
               "Directory field not found");
  // Removing a missing name is no error: the call gives S_OK and False, while Item with the same
  // name raises 603.
  LateResult again = LateCall(types.get(), "Remove", Args(Variant("Badge Number")));
  EXPECT_EQ(again.hr, S_OK);
  EXPECT_FALSE(again.boolean());
  // A host's reference outlives the reloads.
  EXPECT_EQ(LateGet(item.dispatch(), "Name").text(), "Badge Number");
}

// The syntax is checked first, so a type with neither property gets 812 and not 813. Valid numbers
// end at 27: 28 and -1 are refused like an unset syntax, and 27 is defined.
TEST_F(KrFieldTypesTest, AddChecksTheSyntaxBeforeTheName) {
  struct Case {
    const char* row;
    const char* name;                    // null: left unset
    std::optional<std::int16_t> syntax;  // empty: left unset
    SCODE code;                          // 0: defined
    const char* text;
  } cases[] = {
      {"name only", "Only Named", std::nullopt, 812,
       "Must set a valid syntax before adding field type"},
      {"syntax only", nullptr, 5, 813, "Must set 'name' property before adding field type"},
      {"neither", nullptr, std::nullopt, 812, "Must set a valid syntax before adding field type"},
      {"syntax 28", "Past The Catalogue", 28, 812,
       "Must set a valid syntax before adding field type"},
      {"syntax -1", "Before The Catalogue", -1, 812,
       "Must set a valid syntax before adding field type"},
      {"syntax 27", "Last Of The Catalogue", 27, 0, nullptr},
  };
  Ref<IDispatch> types = FieldTypes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Read again for each row, since a row that defines a type leaves it in the tree.
    std::int32_t before = LateGet(types.get(), "Count").integer();
    Ref<IDispatch> type = New("RiVizLib.KrFieldType");
    if (c.name) {
      ASSERT_EQ(LatePut(type.get(), "Name", Variant(c.name)).hr, S_OK);
    }
    if (c.syntax) {
      ASSERT_EQ(LatePut(type.get(), "Syntax", Variant(*c.syntax)).hr, S_OK);
    }
    LateResult r = LateCall(types.get(), "Add", Args(Variant(type.get())));
    if (c.code == 0) {
      EXPECT_EQ(r.hr, S_OK) << r.description;
      EXPECT_TRUE(r.boolean());
      // No Refresh comes between: the collection at hand has to show the new type by itself after
      // Add.
      EXPECT_EQ(LateGet(types.get(), "Count").integer(), before + 1);
    } else {
      ExpectRaised(r, c.code, c.text);
      EXPECT_EQ(LateGet(types.get(), "Count").integer(), before);
    }
  }
}

// A new object reports -1 as its syntax, with fixed texts in place of the syntax and type names.
TEST_F(KrFieldTypesTest, ANewFieldTypeHasNoSyntaxUntilOneIsSet) {
  Ref<IDispatch> type = New("RiVizLib.KrFieldType");
  EXPECT_EQ(LateGet(type.get(), "Syntax").integer(), -1);
  EXPECT_EQ(LateGet(type.get(), "SyntaxName").text(), "Invalid Syntax ID");
  EXPECT_EQ(LateGet(type.get(), "TypeName").text(), "(not supported)");
  EXPECT_EQ(LateGet(type.get(), "Name").text(), "");
  EXPECT_FALSE(LateGet(type.get(), "SingleValued").boolean());
  EXPECT_TRUE(LateGet(type.get(), "Removable").boolean());
  // False is also the starting value, so True is set first; only then does setting False show
  // anything.
  ASSERT_EQ(LatePut(type.get(), "SingleValued", Variant(true)).hr, S_OK);
  EXPECT_TRUE(LateGet(type.get(), "SingleValued").boolean());
  ASSERT_EQ(LatePut(type.get(), "SingleValued", Variant(false)).hr, S_OK);
  EXPECT_FALSE(LateGet(type.get(), "SingleValued").boolean());
  // Null adds nothing.
  LateResult none =
      LateCall(FieldTypes().get(), "Add", Args(Variant(static_cast<IDispatch*>(nullptr))));
  EXPECT_EQ(none.hr, S_OK);
  EXPECT_FALSE(none.boolean());
}

// Types read from the directory are read-only, unlike those New makes: the three setters raise the
// set-not-allowed error, and Name and SingleValued read the same afterwards.
TEST_F(KrFieldTypesTest, DirectoryFieldTypesGiveTheirRecordsAndRefuseEverySet) {
  ASSERT_EQ(ClientDefineFieldType("Room Code", KR_SYN_PR_STRING, 17), KR_OK);
  // An upper limit of 0xFFFFFFFF is read back as 0, the value in the last row, while the 17 of
  // Room Code comes back as it is.
  ASSERT_EQ(ClientDefineFieldType("Unbounded Note", KR_SYN_CI_STRING, 0xFFFFFFFFu), KR_OK);
  struct Case {
    const char* name;
    std::int16_t syntax;
    bool single;
    bool removable;
    std::uint32_t upper_limit;
  } cases[] = {
      {"CN", KR_SYN_CI_STRING, false, false, 64},
      {"C", KR_SYN_PR_STRING, true, false, 3},
      {"Account Balance", KR_SYN_COUNTER, true, false, 0},
      {"Room Code", KR_SYN_PR_STRING, false, true, 17},
      {"Unbounded Note", KR_SYN_CI_STRING, false, true, 0},
  };
  Ref<IDispatch> types = FieldTypes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The types not removable are the store's base schema's; an LDAP server's are its own.
    if (OnLdap() && !c.removable) continue;
    LateResult item = LateGet(types.get(), "Item", Args(Variant(c.name)));
    ASSERT_EQ(item.hr, S_OK) << item.description;
    // A borrowed pointer: item must stay in scope for as long as type is used.
    IDispatch* type = item.dispatch();
    EXPECT_EQ(LateGet(type, "Name").text(), c.name);
    EXPECT_EQ(LateGet(type, "Syntax").integer(), c.syntax);
    EXPECT_EQ(LateGet(type, "SingleValued").boolean(), c.single);
    EXPECT_EQ(LateGet(type, "Removable").boolean(), c.removable);
    // No property shows the limit; the field checks read it from the object.
    EXPECT_EQ(DispatchObject::Downcast<KrFieldType>(type)->upper_limit(), c.upper_limit);

    ExpectRaised(LatePut(type, "Name", Variant("Renamed")), kSetNotAllowedCode,
                 SetNotAllowedText());
    ExpectRaised(LatePut(type, "Syntax", Variant(std::int16_t{9})), kSetNotAllowedCode,
                 SetNotAllowedText());
    // The opposite of the present value is sent, so a change let through by mistake would show in
    // the check below.
    ExpectRaised(LatePut(type, "SingleValued", Variant(!c.single)), kSetNotAllowedCode,
                 SetNotAllowedText());
    EXPECT_EQ(LateGet(type, "Name").text(), c.name);
    EXPECT_EQ(LateGet(type, "SingleValued").boolean(), c.single);

    // A field type of the directory is not added again.
    LateResult again = LateCall(types.get(), "Add", Args(Variant(type)));
    EXPECT_EQ(again.hr, S_OK);
    EXPECT_FALSE(again.boolean());
  }
}

// Positions count from 0 and follow the client's own list of names, so the number 1.0 gives
// names[1].
TEST_F(KrFieldTypesTest, ItemAndRemoveTakeANameOrAPosition) {
  Ref<IDispatch> types = FieldTypes();
  std::vector<std::string> names = ClientFieldTypeNames();
  std::int32_t count = LateGet(types.get(), "Count").integer();
  ASSERT_EQ(count, static_cast<std::int32_t>(names.size()));
  for (std::int32_t i : {0, count / 2, count - 1}) {
    SCOPED_TRACE(i);
    LateResult at = LateGet(types.get(), "Item", Args(Variant(i)));
    ASSERT_EQ(at.hr, S_OK);
    EXPECT_EQ(LateGet(at.dispatch(), "Name").text(), names[static_cast<std::size_t>(i)]);
  }
  // A name in any case gives the kept object; a number as a double is a position.
  LateResult upper = LateGet(types.get(), "Item", Args(Variant("SURNAME")));
  LateResult lower = LateGet(types.get(), "Item", Args(Variant("surname")));
  ASSERT_EQ(upper.hr, S_OK);
  EXPECT_EQ(upper.dispatch(), lower.dispatch());
  LateResult by_double = LateGet(types.get(), "Item", Args(Variant(1.0)));
  ASSERT_EQ(by_double.hr, S_OK);
  EXPECT_EQ(LateGet(by_double.dispatch(), "Name").text(), names[1]);
  // A text that looks like a number is still a name.
  ExpectRaised(LateGet(types.get(), "Item", Args(Variant("1"))), 603, "Directory field not found");
  for (std::int32_t bad : {-1, count}) {
    SCOPED_TRACE(bad);
    // A bad position gives the plain code DISP_E_BADINDEX, where an unknown name is a raised error
    // with number and text.
    EXPECT_EQ(LateGet(types.get(), "Item", Args(Variant(bad))).hr, DISP_E_BADINDEX);
    EXPECT_EQ(LateCall(types.get(), "Remove", Args(Variant(bad))).hr, DISP_E_BADINDEX);
  }
  // Null is neither a name nor a position, so it is a type mismatch and not a missing field.
  EXPECT_EQ(LateGet(types.get(), "Item", Args(Variant::Null())).hr, DISP_E_TYPEMISMATCH);
  ExpectRaised(LateCall(types.get(), "Remove", Args(Variant("CN"))), 643,
               "Layout or field type is not removable");

  // Remove by position names the field type at that place of the list as read.
  ASSERT_EQ(ClientDefineFieldType("Zz Last", KR_SYN_CI_STRING), KR_OK);
  // The type was defined behind the collection's back, so the list has to be read again before its
  // last position can be the new type.
  ASSERT_EQ(LateCall(types.get(), "Refresh").hr, S_OK);
  std::int32_t last = LateGet(types.get(), "Count").integer() - 1;
  // Checked before the removal: Remove goes by position, and another type at this place would be
  // the one taken away.
  ASSERT_EQ(LateGet(LateGet(types.get(), "Item", Args(Variant(last))).dispatch(), "Name").text(),
            "Zz Last");
  EXPECT_TRUE(LateCall(types.get(), "Remove", Args(Variant(last))).boolean());
  EXPECT_EQ(ClientFieldTypeNames(), names);
}

TEST_F(KrFieldTypesTest, TheEnumeratorYieldsTheDirectoryOrderOverAListOfItsOwn) {
  Ref<IDispatch> types = FieldTypes();
  std::vector<std::string> names = ClientFieldTypeNames();
  EXPECT_EQ(EnumeratedNames(types.get()), names);

  LateResult unknown = LateGet(types.get(), "_NewEnum");
  ASSERT_EQ(unknown.value.vt(), VT_UNKNOWN);
  Ref<IEnumVARIANT> items = QueryRef<IEnumVARIANT>(unknown.value.get().punkVal);
  ASSERT_TRUE(items);
  IEnumVARIANT* clone = nullptr;
  // Clone is not supported, so a host that wants a second pass has to use Reset.
  EXPECT_EQ(items->Clone(&clone), E_NOTIMPL);
  // Skipping size - 1 items leaves one, so the Next below asks for two, gets one and reports
  // S_FALSE.
  EXPECT_EQ(items->Skip(static_cast<std::uint32_t>(names.size()) - 1), S_OK);
  VARIANT two[2];
  std::uint32_t fetched = 0;
  EXPECT_EQ(items->Next(2, two, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  // Next hands over references that the caller must release, so the item goes into a Variant. Only
  // two[0] is taken, as fetched is 1.
  Variant last = Variant::Adopt(two[0]);
  EXPECT_EQ(LateGet(last.get().pdispVal, "Name").text(), names.back());
  // Reset reads the list again: a field type defined meanwhile comes too.
  ASSERT_EQ(ClientDefineFieldType("Zz Late", KR_SYN_CI_STRING), KR_OK);
  EXPECT_EQ(items->Reset(), S_OK);
  // The vector names still holds the old list, so skipping its size lands on the type added since,
  // which comes last.
  EXPECT_EQ(items->Skip(static_cast<std::uint32_t>(names.size())), S_OK);
  Variant late;
  // COM allows a null count pointer when exactly one item is asked for.
  ASSERT_EQ(items->Next(1, late.Receive(), nullptr), S_OK);
  EXPECT_EQ(LateGet(late.get().pdispVal, "Name").text(), "Zz Late");
}

}  // namespace
}  // namespace riviz::testing
