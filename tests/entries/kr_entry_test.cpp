// KrEntry through its dispatch interface: names, flags, parent, subordinates, aliases, layout, rename and move.
#include "entries/kr_entry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "automation/hresult.h"
#include "tests/entries/fake_collections.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

using KrEntryTest = ModelTree;

// Works byte by byte. The inner cast matters because std::toupper takes only values an unsigned
// char can hold, or EOF; a negative char would be undefined behaviour.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A raised error reaches a late-bound caller as DISP_E_EXCEPTION, whatever went wrong; the number
// and text that tell one error from another travel in scode and description, so all three are
// checked together.
void ExpectMessage(const LateResult& r, SCODE code, std::string_view text) {
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, code);
  EXPECT_EQ(r.description, text);
}

// The cases walk one branch from the tree root to a leaf, so the parent expected in each row is
// the full name of the row before it.
TEST_F(KrEntryTest, NamesFlagsParentAndSubordinates) {
  struct Case {
    const char* full;
    const char* short_name;
    const char* parent;  // "" = no parent
    bool partition_root;
    bool container;
  } cases[] = {
      {"KTR:\\\\ACME", "ACME", "", true, true},
      {"KTR:\\\\ACME\\O=Acme", "O=Acme", "KTR:\\\\ACME", false, true},
      {"KTR:\\\\ACME\\O=Acme\\OU=Sales", "OU=Sales", "KTR:\\\\ACME\\O=Acme", false, true},
      {"KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat", "CN=Pat", "KTR:\\\\ACME\\O=Acme\\OU=Sales", false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    // An ASSERT returns from the whole test body, so a row whose entry cannot be made also stops
    // the rows after it.
    Ref<IDispatch> entry = EntryOf(c.full);
    ASSERT_TRUE(entry);
    EXPECT_EQ(LateGet(entry.get(), "ShortName").text(), c.short_name);
    EXPECT_EQ(LateGet(entry.get(), "FullName").text(), c.full);
    EXPECT_EQ(LateGet(entry.get(), "PartitionRoot").boolean(), c.partition_root);
    EXPECT_FALSE(LateGet(entry.get(), "Alias").boolean());

    LateResult parent = LateGet(entry.get(), "Parent");
    ASSERT_EQ(parent.hr, S_OK);
    // The type is VT_DISPATCH even where there is no parent: a host then gets a null object, not
    // an empty value. The null itself is tested below.
    EXPECT_EQ(parent.value.vt(), VT_DISPATCH);
    // An empty string starts with its terminator, so this is false just for the root row.
    if (*c.parent) {
      ASSERT_NE(parent.dispatch(), nullptr);
      EXPECT_EQ(LateGet(parent.dispatch(), "FullName").text(), c.parent);
    } else {
      EXPECT_EQ(parent.dispatch(), nullptr);
    }

    LateResult entries = LateGet(entry.get(), "Entries");
    ASSERT_EQ(entries.hr, S_OK);
    EXPECT_EQ(entries.value.vt(), VT_DISPATCH);
    // Entries follows the same pattern as Parent: the call succeeds for the leaf CN=Pat too, but
    // hands back a null object because a leaf is no container.
    EXPECT_EQ(entries.dispatch() != nullptr, c.container);
  }
  Ref<IDispatch> pat = EntryOf("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat");
  // The layout name is read from the C++ object here; the Layout property would need a layouts
  // collection, which a later test puts in place.
  EXPECT_EQ(DispatchObject::Downcast<KrEntry>(pat.get())->layout(), "User");
}

TEST_F(KrEntryTest, MissingOrUnnamedEntriesRaise) {
  // Setting a name that matches nothing succeeds. The lookup, and so the error, comes when Entry
  // is read.
  EXPECT_EQ(LatePut(control(), "FullName", Variant("KTR:\\\\ACME\\O=Acme\\CN=Nobody")).hr, S_OK);
  ExpectMessage(LateGet(control(), "Entry"), 601, "Directory entry not found");
  // An empty name takes the same road: the put is accepted and reading Entry raises 601.
  EXPECT_EQ(LatePut(control(), "FullName", Variant("")).hr, S_OK);
  ExpectMessage(LateGet(control(), "Entry"), 601, "Directory entry not found");
}

TEST_F(KrEntryTest, TagIsTheHostsAndGetOnlyPropertiesRefuseSets) {
  Ref<IDispatch> pat = EntryOf("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat");
  // Tag holds nothing until the host writes it, and then gives back what was written without
  // affecting the entry's name.
  EXPECT_EQ(LateGet(pat.get(), "Tag").text(), "");
  EXPECT_EQ(LatePut(pat.get(), "Tag", Variant("mine")).hr, S_OK);
  EXPECT_EQ(LateGet(pat.get(), "Tag").text(), "mine");
  // The put finds the property but is refused, so the error is the raised CTL_E_SETNOTSUPPORTED
  // and not a failure to find the name.
  for (const char* name : {"FullName", "Alias", "Parent"}) {
    SCOPED_TRACE(name);
    LateResult r = LatePut(pat.get(), name, Variant("x"));
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, CTL_E_SETNOTSUPPORTED);
  }
}

TEST_F(KrEntryTest, AnAliasReportsItsTargetsLayoutAndFlagsUnderItsOwnName) {
  if (OnLdap()) {
    // The skip comes after a check of its own: on LDAP the client must refuse the alias, so the
    // reason for skipping is itself tested.
    EXPECT_EQ(AddAlias("CN=PatAlias.O=Acme", "CN=Pat.OU=Sales.O=Acme"), KR_ERR_ILLEGAL_NAME);
    GTEST_SKIP() << "an LDAP alias holds its target alone, so CN cannot name it";
  }
  // One alias points to a leaf and one to a container, and both lie straight under O=Acme. That
  // lets the Entries check show that the container flag follows the target.
  ASSERT_EQ(AddAlias("CN=PatAlias.O=Acme", "CN=Pat.OU=Sales.O=Acme"), KR_OK);
  ASSERT_EQ(AddAlias("CN=SalesAlias.O=Acme", "OU=Sales.O=Acme"), KR_OK);
  struct Case {
    const char* full;
    const char* layout;
    bool container;
  } cases[] = {
      {"KTR:\\\\ACME\\O=Acme\\CN=PatAlias", "User", false},
      {"KTR:\\\\ACME\\O=Acme\\CN=SalesAlias", "Organizational Unit", true},
  };
  // Read on its own, and as a listing hands it out by position (layout and
  // flags given, the alias bit set): both read the target.
  Ref<IDispatch> listing = EntriesOf("KTR:\\\\ACME\\O=Acme");
  // Keyed by short name, so the test does not depend on the position at which the listing puts
  // each alias. The Ref in the map holds the entry after item goes out of scope at the end of its
  // pass.
  std::map<std::string, Ref<IDispatch>> listed;
  std::int32_t count = LateGet(listing.get(), "Count").integer();
  for (std::int32_t i = 0; i < count; ++i) {
    LateResult item = LateGet(listing.get(), "Item", Args(Variant(i)));
    ASSERT_EQ(item.hr, S_OK) << item.description;
    listed[LateGet(item.dispatch(), "ShortName").text()] = Ref<IDispatch>(item.dispatch());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    Ref<IDispatch> own = EntryOf(c.full);
    // Indexing the map with a name it lacks inserts a null Ref, so the assert below also catches
    // an alias that the listing left out.
    Ref<IDispatch> by_position = listed[ShortNameOf(c.full)];
    ASSERT_TRUE(by_position);
    // The loop uses raw pointers; own and by_position hold the references until it ends.
    for (IDispatch* entry : {own.get(), by_position.get()}) {
      EXPECT_TRUE(LateGet(entry, "Alias").boolean());
      // The name stays the alias's own while the layout comes from the target: CN=PatAlias keeps
      // its full name but reports "User", the layout of CN=Pat.
      EXPECT_EQ(LateGet(entry, "FullName").text(), c.full);
      EXPECT_EQ(DispatchObject::Downcast<KrEntry>(entry)->layout(), c.layout);
      EXPECT_EQ(LateGet(entry, "Entries").dispatch() != nullptr, c.container);
    }
  }
}

TEST_F(KrEntryTest, LayoutAndImageIndexComeFromTheLayoutsCollection) {
  Ref<IDispatch> pat = EntryOf("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat");
  {
    // With no factory for the layouts collection, Layout raises an error of its own. The braces
    // end this scope before the fake factory is installed below, so the two settings do not
    // overlap.
    FactoryScope no_layouts(CacheKind::kLayouts, nullptr);
    LateResult unavailable = LateGet(pat.get(), "Layout");
    EXPECT_EQ(unavailable.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(unavailable.scode, kCollectionNotAvailable);
    EXPECT_EQ(unavailable.description, "The layouts collection is not available");
  }

  FactoryScope layouts(CacheKind::kLayouts, &FakeLayouts::Make);
  LateResult layout = LateGet(pat.get(), "Layout");
  ASSERT_EQ(layout.hr, S_OK);
  EXPECT_EQ(LateGet(layout.dispatch(), "Name").text(), "User");
  // The fake gives text as the image, so ImageIndex must hand on the value it gets and not turn it
  // into a number.
  EXPECT_EQ(LateGet(pat.get(), "ImageIndex").text(), "picture of User");
}

TEST_F(KrEntryTest, RenameKeepsTheParentPartAndUpperCasesTheName) {
  // Adds an entry straight below the tree root, for the case where no parent part is left to keep.
  ASSERT_EQ(Add("O=Other", "Organization"), KR_OK);
  // The two expected names spell one path in opposite directions: the full name runs from the tree
  // down with backslashes, the DN from the entry up with dots, so O=ACME\OU=SALES\CN=BOB pairs
  // with CN=Bob.OU=Sales.O=Acme.
  struct Case {
    const char* full;
    const char* new_name;
    const char* renamed_full;
    const char* renamed_dn;
  } cases[] = {
      {"KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat", "CN=Bob", "KTR:\\\\ACME\\O=ACME\\OU=SALES\\CN=BOB",
       "CN=Bob.OU=Sales.O=Acme"},
      // Right below the tree root the new name stands alone.
      {"KTR:\\\\ACME\\O=Other", "O=Renamed", "KTR:\\\\ACME\\O=RENAMED", "O=Renamed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    Ref<IDispatch> entry = EntryOf(c.full);
    // Writing ShortName renames the entry in the directory and updates this same object, so the
    // reads below need no new entry.
    ASSERT_EQ(LatePut(entry.get(), "ShortName", Variant(c.new_name)).hr, S_OK);
    EXPECT_EQ(LateGet(entry.get(), "FullName").text(), c.renamed_full);
    // Upper-casing covers the parent part as well as the new name, hence the expected DN goes
    // through Upper as a whole.
    EXPECT_EQ(DispatchObject::Downcast<KrEntry>(entry.get())->name().Dn(), Upper(c.renamed_dn));
    // Starts with the opposite of the expected result, so a lookup that wrote nothing would fail.
    // The second lookup gets the same protection from the KR_OK left by the first.
    KrResult found = KR_ERR_ENTRY_NOT_FOUND;
    Info(c.renamed_dn, &found);
    EXPECT_EQ(found, KR_OK);
    Info(FullName(c.full).Dn(), &found);
    EXPECT_EQ(found, KR_ERR_ENTRY_NOT_FOUND);
  }

  // A refused rename leaves the entry's name as it was.
  Ref<IDispatch> lee = EntryOf("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee");
  // CN=Bob exists because the first case above renamed Pat to it, so this check depends on the
  // loop having run.
  ExpectMessage(LatePut(lee.get(), "ShortName", Variant("CN=Bob")), 606,
                "Directory entry already exists");
  EXPECT_EQ(LateGet(lee.get(), "FullName").text(), "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee");
}

TEST_F(KrEntryTest, MoveGivesANewObjectAndRefusesAnotherTree) {
  Ref<IDispatch> pat = EntryOf("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat");
  // The target changes both the container and the entry's own name, from CN=Pat in OU=Sales to
  // CN=Pat2 in OU=Empty, so one call covers a move and a rename.
  LateResult moved =
      LateCall(pat.get(), "Move", Args(Variant("KTR:\\\\ACME\\O=Acme\\OU=Empty\\CN=Pat2")));
  ASSERT_EQ(moved.hr, S_OK) << moved.description;
  ASSERT_NE(moved.dispatch(), nullptr);
  EXPECT_NE(moved.dispatch(), pat.get());
  EXPECT_EQ(LateGet(moved.dispatch(), "FullName").text(),
            "KTR:\\\\ACME\\O=Acme\\OU=Empty\\CN=Pat2");
  EXPECT_EQ(DispatchObject::Downcast<KrEntry>(moved.dispatch())->layout(), "User");
  // The object that was moved keeps its old full name, although the lookup below shows that no
  // entry answers to it any more. A host must go on with the object Move returned.
  EXPECT_EQ(LateGet(pat.get(), "FullName").text(), "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat");
  KrResult found = KR_OK;
  Info("CN=Pat.OU=Sales.O=Acme", &found);
  EXPECT_EQ(found, KR_ERR_ENTRY_NOT_FOUND);
  Info("CN=Pat2.OU=Empty.O=Acme", &found);
  EXPECT_EQ(found, KR_OK);

  // Another tree: refused, and nothing moves within this one.
  Ref<IDispatch> lee = EntryOf("KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee");
  // Apart from the tree name this target would be valid here, since OU=Empty exists in ACME.
  // Dropping the tree name unnoticed would therefore move Lee, which the lookups below would show.
  ExpectMessage(
      LateCall(lee.get(), "Move", Args(Variant("KTR:\\\\OTHER\\O=Acme\\OU=Empty\\CN=Lee"))), 822,
      "Cannot reference entries from another tree");
  // The tree is the right one, so this refusal is about the form of the name: it has a dot inside
  // a part.
  ExpectMessage(LateCall(lee.get(), "Move", Args(Variant("KTR:\\\\ACME\\O=Acme.Bad"))), 821,
                "Invalid full name");
  Info("CN=Lee.OU=Sales.O=Acme", &found);
  EXPECT_EQ(found, KR_OK);
  Info("CN=Lee.OU=Empty.O=Acme", &found);
  EXPECT_EQ(found, KR_ERR_ENTRY_NOT_FOUND);
  // A tree name in another case is the same tree.
  EXPECT_EQ(LateCall(lee.get(), "Move", Args(Variant("KTR:\\\\acme\\O=Acme\\OU=Empty\\CN=Lee"))).hr,
            S_OK);
}

TEST_F(KrEntryTest, RenameAndMoveRefuseANameHoldingAZeroByte) {
  // The client takes names zero-terminated: each would reach it cut at the zero byte.
  const char* kLee = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee";
  Ref<IDispatch> lee = EntryOf(kLee);
  // The length 8 is needed: six characters of CN=Bob, the zero byte and the x. Without it the
  // string would be built only up to the zero byte and the test would send a plain CN=Bob.
  ExpectMessage(LatePut(lee.get(), "ShortName", Variant(std::string("CN=Bob\0x", 8))), 831,
                "Text may not contain a zero byte");
  // Cut at the zero byte, this target would be Lee's own full name; read past it, it would name
  // CN=Bob below Lee.
  ExpectMessage(LateCall(lee.get(), "Move", Args(Variant(std::string(kLee) + '\0' + "\\CN=Bob"))),
                831, "Text may not contain a zero byte");
  EXPECT_EQ(LateGet(lee.get(), "FullName").text(), kLee);
  KrResult found = KR_ERR_ENTRY_NOT_FOUND;
  Info("CN=Lee.OU=Sales.O=Acme", &found);
  EXPECT_EQ(found, KR_OK);
  // These are the places where a damaged name could have put an entry: beside Lee, at the top of
  // the tree, or below Lee.
  for (const char* dn : {"CN=Bob.OU=Sales.O=Acme", "CN=Bob", "CN=Bob.CN=Lee.OU=Sales.O=Acme"}) {
    Info(dn, &found);
    EXPECT_EQ(found, KR_ERR_ENTRY_NOT_FOUND) << dn;
  }
}

}  // namespace
}  // namespace riviz::testing
