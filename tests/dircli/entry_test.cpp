// Entries through the C API: add with its schema checks, reads, entry information, names without regard to case.
#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

using EntryTest = TreeFixture;

// Pat is added with a surname and no CN value, then read back through both the field reads and the
// entry information.
TEST_F(EntryTest, AddedUserReadsBackWithItsInformation) {
  ASSERT_EQ(AddUser("CN=Pat.O=Acme", "Smith"), KR_OK);
  EXPECT_EQ(Texts("CN=Pat.O=Acme", "Surname"), std::vector<std::string>{"Smith"});
  // The naming value comes from the relative name.
  EXPECT_EQ(Texts("CN=Pat.O=Acme", "CN"), std::vector<std::string>{"Pat"});

  std::string dn;
  KrEntryInfo info = Info("CN=Pat.O=Acme", KR_OK, &dn);
  EXPECT_EQ(dn, "CN=Pat.O=Acme");
  EXPECT_STREQ(info.baseLayout, "User");
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.subordinateCount, 0u);
  // Only a lower bound: it rules out a zero or unset time without tying the test to the clock.
  EXPECT_GT(info.modificationTime, 1600000000u);

  KrEntryInfo org = Info("O=Acme");
  // The flags are compared whole, so O=Acme must be a container and nothing else, while [Root]
  // below must also be a partition root.
  EXPECT_EQ(org.flags, KR_ENTRY_CONTAINER);
  EXPECT_EQ(org.subordinateCount, 2u);  // Admin and Pat
  KrEntryInfo root = Info("[Root]");
  EXPECT_EQ(root.flags, KR_ENTRY_CONTAINER | KR_ENTRY_PARTITION_ROOT);
  EXPECT_STREQ(root.baseLayout, "Tree Root");
}

TEST_F(EntryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  std::string dn;
  // The lookup is spelled in other case, yet dn must come back as the name was stored when it was
  // added.
  Info("cn=PAT.o=acme", KR_OK, &dn);
  EXPECT_EQ(dn, "CN=Pat.O=Acme");
  // The existence check ignores case as well, so no two siblings can differ in case alone.
  EXPECT_EQ(AddUser("cn=pat.O=Acme"), KR_ERR_ENTRY_EXISTS);
  EXPECT_EQ(Children("o=ACME"), (std::vector<std::string>{"CN=Admin", "CN=Pat"}));
  // Blanks around the parts of a name do not count.
  Info(" CN = Pat . O=Acme ", KR_OK);
}

TEST_F(EntryTest, AddRefusesWhatTheSchemaForbids) {
  ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  // One refused add and the code it must give. "Doe" and " doe " count as the same value because
  // case and outer blanks are ignored. The second "exists" row leaves out the mandatory Surname as
  // well, which fixes the precedence: an existing name is reported before a missing field.
  struct Case {
    const char* what;
    std::string dn;
    std::string layout;
    std::vector<TextField> fields;
    KrResult expected;
  } cases[] = {
      // clang-format off
      {"parent missing", "CN=X.OU=Nowhere.O=Acme", "User", {{"Surname", {"X"}}}, KR_ERR_ENTRY_NOT_FOUND},
      {"unknown layout", "CN=X.O=Acme", "Spaceship", {}, KR_ERR_LAYOUT_NOT_FOUND},
      {"layout not creatable", "CN=X.O=Acme", "Person", {{"Surname", {"X"}}}, KR_ERR_NOT_CREATABLE},
      {"containment", "O=Inner.O=Acme", "Organization", {}, KR_ERR_ILLEGAL_CONTAINMENT},
      {"parent is a leaf", "CN=X.CN=Pat.O=Acme", "User", {{"Surname", {"X"}}}, KR_ERR_ILLEGAL_CONTAINMENT},
      {"mandatory missing", "CN=X.O=Acme", "User", {}, KR_ERR_MISSING_MANDATORY},
      {"field not of the layout", "CN=X.O=Acme", "User", {{"Surname", {"X"}}, {"Bindery Type", {"1"}, KR_SYN_NU_STRING}}, KR_ERR_ILLEGAL_FIELD},
      {"unknown field", "CN=X.O=Acme", "User", {{"Surname", {"X"}}, {"Shoe Size", {"9"}}}, KR_ERR_FIELD_NOT_FOUND},
      {"single valued", "CN=X.O=Acme", "User", {{"Surname", {"X"}}, {"Generational Qualifier", {"Jr", "Sr"}}}, KR_ERR_SINGLE_VALUED},
      {"wrong syntax", "CN=X.O=Acme", "User", {{"Surname", {"X"}, KR_SYN_CE_STRING}}, KR_ERR_SYNTAX_VIOLATION},
      {"duplicate value", "CN=X.O=Acme", "User", {{"Surname", {"Doe", " doe "}}}, KR_ERR_VALUE_EXISTS},
      {"upper limit", "CN=X.O=Acme", "User", {{"Surname", {std::string(300, 's')}}}, KR_ERR_VALUE_TOO_LARGE},
      {"exists", "CN=Pat.O=Acme", "User", {{"Surname", {"X"}}}, KR_ERR_ENTRY_EXISTS},
      {"exists, and would fail another check", "CN=Pat.O=Acme", "User", {}, KR_ERR_ENTRY_EXISTS},
      {"wrong naming field", "L=X.O=Acme", "User", {{"Surname", {"X"}}}, KR_ERR_ILLEGAL_NAME},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Many rows reuse the name CN=X.O=Acme. If one of them were stored by mistake, the rows after
    // it would answer that the entry exists, so a failure here may stem from an earlier row.
    EXPECT_EQ(Add(c.dn, c.layout, c.fields), c.expected);
  }
  // Nothing of the refused adds is there.
  EXPECT_EQ(Children("O=Acme"), (std::vector<std::string>{"CN=Admin", "CN=Pat", "OU=Sales"}));
}

TEST_F(EntryTest, ReadOfAnAbsentFieldAnswersFieldNotFound) {
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  KrResult r = KR_OK;
  // Description is a field the schema knows and User allows, but Pat has no value for it. The read
  // answers with an error, not with an empty list.
  Texts("CN=Pat.O=Acme", "Description", &r);
  EXPECT_EQ(r, KR_ERR_FIELD_NOT_FOUND);
  // A missing entry has its own code, so a caller can tell it from an entry that merely lacks the
  // field.
  Texts("CN=Nobody.O=Acme", "Surname", &r);
  EXPECT_EQ(r, KR_ERR_ENTRY_NOT_FOUND);
}

TEST_F(EntryTest, ReadOfAllFieldsNamesThemWithoutThePassword) {
  ASSERT_EQ(Add("CN=Pat.O=Acme", "User", {{"Surname", {"Doe"}}, {"Description", {"one", "two"}}}),
            KR_OK);
  std::vector<std::string> names;
  for (auto& [n, v] : AllFields("CN=Admin.O=Acme")) names.push_back(n);
  // The comparison is exact in names and order, so any further field that a read of all fields
  // gave away, the password included, fails the test.
  EXPECT_EQ(names, (std::vector<std::string>{"CN", "Object Class", "Surname"}));
}

TEST_F(EntryTest, RemoveTakesLeavesOnly) {
  ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
  ASSERT_EQ(AddUser("CN=Pat.OU=Sales.O=Acme"), KR_OK);
  // Refused while Pat is below it. The same call succeeds further down once Pat is gone, because
  // an empty container counts as a leaf.
  EXPECT_EQ(KrDSRemoveEntry(ctx(), "OU=Sales.O=Acme"), KR_ERR_NOT_LEAF);
  EXPECT_EQ(KrDSRemoveEntry(ctx(), "CN=Pat.OU=Sales.O=Acme"), KR_OK);
  EXPECT_EQ(KrDSRemoveEntry(ctx(), "CN=Pat.OU=Sales.O=Acme"), KR_ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(KrDSRemoveEntry(ctx(), "OU=Sales.O=Acme"), KR_OK);
  // Back to the administrator alone: the count under O=Acme falls again when the unit is removed.
  EXPECT_EQ(Info("O=Acme").subordinateCount, 1u);
}

TEST_F(EntryTest, AliasIsFollowedOnlyWhenTheContextSaysSo) {
  ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
  ASSERT_EQ(AddUser("CN=Pat.OU=Sales.O=Acme", "Smith"), KR_OK);
  ASSERT_EQ(Add("CN=PatAlias.O=Acme", "Alias",
                {{"Aliased Object Name", {"CN=Pat.OU=Sales.O=Acme"}, KR_SYN_DIST_NAME}}),
            KR_OK);
  std::string dn;
  // Under the alias's name, both the returned name and the layout are those of the entry it points
  // to.
  KrEntryInfo followed = Info("CN=PatAlias.O=Acme", KR_OK, &dn);
  EXPECT_EQ(dn, "CN=Pat.OU=Sales.O=Acme");
  EXPECT_STREQ(followed.baseLayout, "User");
  EXPECT_EQ(Texts("CN=PatAlias.O=Acme", "Surname"), std::vector<std::string>{"Smith"});

  // From here the fixture's helpers work through a context with flags 0, so the same name now
  // gives the alias entry itself.
  ctx_ = Ctx(0);
  KrEntryInfo own = Info("CN=PatAlias.O=Acme", KR_OK, &dn);
  EXPECT_EQ(dn, "CN=PatAlias.O=Acme");
  // Masked to the alias bit, so other flags on the entry do not matter here.
  EXPECT_EQ(own.flags & KR_ENTRY_ALIAS, KR_ENTRY_ALIAS);
  EXPECT_STREQ(own.baseLayout, "Alias");
}

TEST_F(EntryTest, ContainerListingsByLayoutAndByContainer) {
  ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
  ASSERT_EQ(Add("CN=Printers.O=Acme", "Group"), KR_OK);
  ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
  // The layout filter ignores case: "user" finds the two User entries and leaves out the unit and
  // the group.
  EXPECT_EQ(Children("O=Acme", 4096, "user"), (std::vector<std::string>{"CN=Admin", "CN=Pat"}));
  // A layout that no child has gives an empty list, not an error.
  EXPECT_EQ(Children("O=Acme", 4096, "Volume"), std::vector<std::string>{});

  Buf out(4096);
  // The value -1 starts a listing, and -1 after the call means that nothing is left to fetch, so
  // one call has returned everything.
  int32_t iteration = -1;
  ASSERT_EQ(KrDSListContainers(ctx(), "O=Acme", &iteration, out), KR_OK);
  EXPECT_EQ(iteration, -1);
  uint32_t count = 0;
  ASSERT_EQ(KrDSGetEntryCount(ctx(), out, &count), KR_OK);
  // Of the four entries under O=Acme only the unit is listed; the group is not a container,
  // although its name suggests that it holds something.
  ASSERT_EQ(count, 1u);
  char name[KR_MAX_DN_BYTES];
  KrEntryInfo info{};
  ASSERT_EQ(KrDSGetEntryName(ctx(), out, name, nullptr, &info), KR_OK);
  // The listing gives the name relative to the container, not the full "OU=Sales.O=Acme".
  EXPECT_STREQ(name, "OU=Sales");
  EXPECT_STREQ(info.baseLayout, "Organizational Unit");
}

}  // namespace
}  // namespace dircli::testing
