// KrLayouts and KrLayout through their dispatch interfaces: directory layouts, new ones defined by Add, Remove, the index rules and enumeration.
#include "schema/kr_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/framework_errors.h"
#include "tests/schema/schema_tree.h"

namespace riviz::testing {
namespace {

using KrLayoutsTest = SchemaTree;
using Lists = std::array<std::vector<std::string>, 5>;

// Accepts empty texts as well and expects each put to succeed: the properties do not judge their
// values, so a missing name or base is refused only when the layout is added. It uses EXPECT
// because a function with a result cannot hold ASSERT.
Ref<IDispatch> NewLayout(const char* name, const char* based_on, const char* containment) {
  Ref<IDispatch> layout;
  EXPECT_EQ(CreateObject("RiVizLib.KrLayout", layout.Receive()), S_OK);
  EXPECT_EQ(LatePut(layout.get(), "Name", Variant(name)).hr, S_OK);
  EXPECT_EQ(LatePut(layout.get(), "BasedOn", Variant(based_on)).hr, S_OK);
  EXPECT_EQ(LatePut(layout.get(), "Containment", Variant(containment)).hr, S_OK);
  return layout;
}

TEST_F(KrLayoutsTest, AddSendsTheContainmentLastNameFirstAndTheFlagsAsSet) {
  struct Case {
    const char* name;
    const char* containment;
    std::vector<std::string> sent;
  } cases[] = {
      {"Kiosk",
       "Organization, Organizational Unit,Locality",
       {"Locality", "Organizational Unit", "Organization"}},
      {"Booth", " Organization ,, Locality ", {"Locality", "Organization"}},
      {"Stall", "Domain", {"Domain"}},
  };
  Ref<IDispatch> layouts = Layouts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t before = LateGet(layouts.get(), "Count").integer();
    Ref<IDispatch> layout = NewLayout(c.name, "Top", c.containment);
    ASSERT_EQ(LatePut(layout.get(), "Container", Variant(true)).hr, S_OK);
    ASSERT_EQ(LatePut(layout.get(), "Createable", Variant(false)).hr, S_OK);
    LateResult added = LateCall(layouts.get(), "Add", Args(Variant(layout.get())));
    ASSERT_EQ(added.hr, S_OK) << added.description;
    EXPECT_TRUE(added.boolean());

    ClientLayout held = ClientDefinition(c.name);
    ASSERT_EQ(held.result, KR_OK);
    EXPECT_EQ(held.flags, KR_LAYOUT_CONTAINER);
    EXPECT_EQ(held.lists[0], std::vector<std::string>{"Top"});
    EXPECT_EQ(held.lists[1], c.sent);
    for (std::size_t list : {2u, 3u, 4u}) EXPECT_TRUE(held.lists[list].empty()) << list;

    // The list reads the directory again; the host's object stays new.
    EXPECT_EQ(LateGet(layouts.get(), "Count").integer(), before + 1);
    LateResult read = LateGet(layouts.get(), "Item", Args(Variant(c.name)));
    ASSERT_EQ(read.hr, S_OK);
    EXPECT_NE(read.dispatch(), layout.get());
    EXPECT_TRUE(LateGet(read.dispatch(), "Container").boolean());
    EXPECT_FALSE(LateGet(read.dispatch(), "Createable").boolean());
    EXPECT_TRUE(LateGet(read.dispatch(), "Removable").boolean());
    EXPECT_EQ(LatePut(layout.get(), "Name", Variant(c.name)).hr, S_OK);
    ExpectRaised(LateCall(layouts.get(), "Add", Args(Variant(layout.get()))), 645,
                 "Directory layout already exists");
  }
}

// With nothing set, the answer must be 815 for the name and not 816 for the base, which fixes the
// order of the two checks.
TEST_F(KrLayoutsTest, AddNeedsANameThenABaseLayout) {
  struct Case {
    const char* row;
    const char* name;
    const char* based_on;
    SCODE code;
    const char* text;
  } cases[] = {
      {"nothing set", "", "", 815, "Must set 'name' property before adding layout"},
      {"base only", "", "Top", 815, "Must set 'name' property before adding layout"},
      {"name only", "Nameless Base", "", 816, "Must set 'BasedOn' property before adding layout"},
  };
  Ref<IDispatch> layouts = Layouts();
  std::int32_t before = LateGet(layouts.get(), "Count").integer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The containment is filled in for each row, so it cannot be the cause of a refusal.
    Ref<IDispatch> layout = NewLayout(c.name, c.based_on, "Organization");
    ExpectRaised(LateCall(layouts.get(), "Add", Args(Variant(layout.get()))), c.code, c.text);
  }
  // A null argument is no error but an Add that did nothing: S_OK with false.
  LateResult none = LateCall(layouts.get(), "Add", Args(Variant(static_cast<IDispatch*>(nullptr))));
  EXPECT_EQ(none.hr, S_OK);
  EXPECT_FALSE(none.boolean());
  EXPECT_EQ(LateGet(layouts.get(), "Count").integer(), before);
  // Asks the directory itself, because the collection's unchanged count alone would not prove that
  // nothing was defined.
  EXPECT_EQ(ClientDefinition("Nameless Base").result, KR_ERR_LAYOUT_NOT_FOUND);
}

TEST_F(KrLayoutsTest, CreateableContainerAndRemovableFollowTheFlags) {
  const Lists top_in_units = {{{"Top"}, {"Organizational Unit"}, {}, {}, {}}};
  ASSERT_EQ(ClientDefineLayout("Flags One", 1, top_in_units), KR_OK);
  ASSERT_EQ(ClientDefineLayout("Flags Two", 2, top_in_units), KR_OK);
  ASSERT_EQ(ClientDefineLayout("Flags Three", 3, top_in_units), KR_OK);
  struct Case {
    const char* name;
    bool createable;
    bool container;
    bool removable;
  } cases[] = {
      {"User", true, false, false},                // 6
      {"Organizational Unit", true, true, false},  // 7
      {"Top", false, false, false},                // 4
      {"Tree Root", false, true, false},           // 5
      {"Flags One", false, true, true},
      {"Flags Two", true, false, true},
      {"Flags Three", true, true, true},
  };
  Ref<IDispatch> layouts = Layouts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (OnLdap() && std::string_view(c.name) == "Tree Root") continue;  // the store's alone
    LateResult item = LateGet(layouts.get(), "Item", Args(Variant(c.name)));
    ASSERT_EQ(item.hr, S_OK) << item.description;
    EXPECT_EQ(LateGet(item.dispatch(), "Createable").boolean(), c.createable);
    EXPECT_EQ(LateGet(item.dispatch(), "Container").boolean(), c.container);
    EXPECT_EQ(LateGet(item.dispatch(), "Removable").boolean(), c.removable);
  }
  Ref<IDispatch> fresh = New("RiVizLib.KrLayout");
  EXPECT_TRUE(LateGet(fresh.get(), "Createable").boolean());
  EXPECT_FALSE(LateGet(fresh.get(), "Container").boolean());
  EXPECT_TRUE(LateGet(fresh.get(), "Removable").boolean());
  EXPECT_EQ(LateGet(fresh.get(), "Name").text(), "");
  EXPECT_EQ(LateGet(fresh.get(), "BasedOn").text(), "");
  EXPECT_EQ(LateGet(fresh.get(), "Containment").text(), "");
}

TEST_F(KrLayoutsTest, ADirectoryLayoutRefusesEverySetAndIsNotAddedAgain) {
  Ref<IDispatch> layouts = Layouts();
  LateResult user = LateGet(layouts.get(), "Item", Args(Variant("User")));
  ASSERT_EQ(user.hr, S_OK);
  struct Case {
    const char* property;
    Variant value;
  } cases[] = {
      {"Name", Variant("Renamed")},       {"BasedOn", Variant("Top")},
      {"Containment", Variant("Domain")}, {"Createable", Variant(false)},
      {"Container", Variant(true)},
  };
  std::string text(FrameworkErrorInfoOf(FrameworkError::kSetNotAllowed).description);
  for (Case& c : cases) {
    SCOPED_TRACE(c.property);
    ExpectRaised(LatePut(user.dispatch(), c.property, std::move(c.value)), kSetNotAllowedCode,
                 text);
  }
  EXPECT_EQ(LateGet(user.dispatch(), "Name").text(), "User");
  EXPECT_TRUE(LateGet(user.dispatch(), "Createable").boolean());
  EXPECT_FALSE(LateGet(user.dispatch(), "Container").boolean());
  LateResult again = LateCall(layouts.get(), "Add", Args(Variant(user.dispatch())));
  EXPECT_EQ(again.hr, S_OK);
  EXPECT_FALSE(again.boolean());
}

TEST_F(KrLayoutsTest, BasedOnAndContainmentAreReadFromTheDirectory) {
  struct Case {
    const char* name;
    const char* based_on;
    const char* containment;
  } cases[] = {
      {"User", "Organizational Person", "Organization, Organizational Unit, Domain"},
      {"Organizational Unit", "Top", "Organization, Organizational Unit, Locality, Domain"},
      {"Top", "", ""},
  };
  Ref<IDispatch> layouts = Layouts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LateResult item = LateGet(layouts.get(), "Item", Args(Variant(c.name)));
    ASSERT_EQ(item.hr, S_OK);
    EXPECT_EQ(LateGet(item.dispatch(), "BasedOn").text(), c.based_on);
    // An LDAP server leaves containment open: any container may hold any entry.
    EXPECT_EQ(LateGet(item.dispatch(), "Containment").text(), OnLdap() ? "" : c.containment);
  }

  // Each get reads again: the same object follows a definition made anew.
  ASSERT_EQ(ClientDefineLayout("Shifting", 2, {{{"Top"}, {"Organization"}, {}, {}, {}}}), KR_OK);
  ExpectRaised(LateGet(layouts.get(), "Item", Args(Variant("Shifting"))), 604,
               "Directory layout not found");  // the list read before it was defined
  ASSERT_EQ(LateCall(layouts.get(), "Refresh").hr, S_OK);
  LateResult shifting = LateGet(layouts.get(), "Item", Args(Variant("Shifting")));
  ASSERT_EQ(shifting.hr, S_OK);
  EXPECT_EQ(LateGet(shifting.dispatch(), "Containment").text(), "Organization");
  ASSERT_EQ(KrDSRemoveLayout(ctx(), "Shifting"), KR_OK);
  ASSERT_EQ(ClientDefineLayout("Shifting", 2, {{{"User"}, {"Domain", "Locality"}, {}, {}, {}}}),
            KR_OK);
  EXPECT_EQ(LateGet(shifting.dispatch(), "BasedOn").text(), "User");
  EXPECT_EQ(LateGet(shifting.dispatch(), "Containment").text(), "Domain, Locality");
  // Once the directory no longer has it, the read's error is raised.
  ASSERT_EQ(KrDSRemoveLayout(ctx(), "Shifting"), KR_OK);
  ExpectRaised(LateGet(shifting.dispatch(), "BasedOn"), 604, "Directory layout not found");
}

TEST_F(KrLayoutsTest, ItemAndRemoveTakeANameOrAPosition) {
  Ref<IDispatch> layouts = Layouts();
  std::vector<std::string> names = ClientLayoutNames();
  std::int32_t count = LateGet(layouts.get(), "Count").integer();
  ASSERT_EQ(count, static_cast<std::int32_t>(names.size()));
  for (std::int32_t i : {0, count - 1}) {
    SCOPED_TRACE(i);
    LateResult at = LateGet(layouts.get(), "Item", Args(Variant(i)));
    ASSERT_EQ(at.hr, S_OK);
    EXPECT_EQ(LateGet(at.dispatch(), "Name").text(), names[static_cast<std::size_t>(i)]);
  }
  LateResult upper = LateGet(layouts.get(), "Item", Args(Variant("USER")));
  LateResult lower = LateGet(layouts.get(), "Item", Args(Variant("user")));
  ASSERT_EQ(upper.hr, S_OK);
  EXPECT_EQ(upper.dispatch(), lower.dispatch());
  // An entry's layout is the kept collection's object.
  Ref<IDispatch> pat = EntryOf("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat");
  EXPECT_EQ(LateGet(pat.get(), "Layout").dispatch(), upper.dispatch());
  ExpectRaised(LateGet(layouts.get(), "Item", Args(Variant("Spaceship"))), 604,
               "Directory layout not found");
  for (std::int32_t bad : {-1, count}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(LateGet(layouts.get(), "Item", Args(Variant(bad))).hr, DISP_E_BADINDEX);
    EXPECT_EQ(LateCall(layouts.get(), "Remove", Args(Variant(bad))).hr, DISP_E_BADINDEX);
  }

  LateResult unknown = LateCall(layouts.get(), "Remove", Args(Variant("Spaceship")));
  EXPECT_EQ(unknown.hr, S_OK);
  EXPECT_FALSE(unknown.boolean());
  ExpectRaised(LateCall(layouts.get(), "Remove", Args(Variant("User"))), 643,
               "Layout or field type is not removable");
  ASSERT_EQ(
      ClientDefineLayout("Occupied", 2, {{{"Top"}, {"Organizational Unit"}, {"CN"}, {"CN"}, {}}}),
      KR_OK);
  ASSERT_EQ(Add("CN=Tenant.OU=Empty.O=Acme", "Occupied"), KR_OK);
  ExpectRaised(LateCall(layouts.get(), "Remove", Args(Variant("Occupied"))), 644,
               "Layout or field type is in use");
  ASSERT_EQ(KrDSRemoveEntry(ctx(), "CN=Tenant.OU=Empty.O=Acme"), KR_OK);
  // A position is taken from the list as it was last read.
  std::int32_t now = LateGet(layouts.get(), "Count").integer();
  ASSERT_EQ(now, count + 1);
  std::int32_t occupied = -1;
  for (std::int32_t i = 0; i < now; ++i) {
    if (LateGet(LateGet(layouts.get(), "Item", Args(Variant(i))).dispatch(), "Name").text() ==
        "Occupied") {
      occupied = i;
    }
  }
  ASSERT_GE(occupied, 0);
  EXPECT_TRUE(LateCall(layouts.get(), "Remove", Args(Variant(occupied))).boolean());
  EXPECT_EQ(LateGet(layouts.get(), "Count").integer(), count);
  EXPECT_EQ(ClientLayoutNames(), names);

  // A reload lets go of the old objects; a host's reference stays usable.
  ASSERT_EQ(LateCall(layouts.get(), "Refresh").hr, S_OK);
  LateResult reloaded = LateGet(layouts.get(), "Item", Args(Variant("User")));
  EXPECT_NE(reloaded.dispatch(), upper.dispatch());
  EXPECT_EQ(LateGet(upper.dispatch(), "BasedOn").text(), "Organizational Person");
}

// The enumerator is first driven past its end and then reset, to show that running out is a normal
// answer and not a lasting state.
TEST_F(KrLayoutsTest, TheEnumeratorYieldsTheDirectoryOrder) {
  Ref<IDispatch> layouts = Layouts();
  std::vector<std::string> names = ClientLayoutNames();
  EXPECT_EQ(EnumeratedNames(layouts.get()), names);

  LateResult unknown = LateGet(layouts.get(), "_NewEnum");
  // The type is checked before punkVal is read, because that member of the union has meaning only
  // for VT_UNKNOWN.
  ASSERT_EQ(unknown.value.vt(), VT_UNKNOWN);
  Ref<IEnumVARIANT> items = QueryRef<IEnumVARIANT>(unknown.value.get().punkVal);
  ASSERT_TRUE(items);
  IEnumVARIANT* clone = nullptr;
  EXPECT_EQ(items->Clone(&clone), E_NOTIMPL);
  // One more than there are: Skip answers S_FALSE when it runs out and stays at the end, so the
  // Next below has nothing to give.
  EXPECT_EQ(items->Skip(static_cast<std::uint32_t>(names.size()) + 1), S_FALSE);
  Variant past;
  EXPECT_EQ(items->Next(1, past.Receive(), nullptr), S_FALSE);
  EXPECT_EQ(items->Reset(), S_OK);
  Variant first;
  // The first name must come again, which shows that Reset goes back to the start even after the
  // end was passed.
  ASSERT_EQ(items->Next(1, first.Receive(), nullptr), S_OK);
  EXPECT_EQ(LateGet(first.get().pdispVal, "Name").text(), names.front());
}

}  // namespace
}  // namespace riviz::testing
