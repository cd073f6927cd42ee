// Rights from ACL grants: browse and listing, inheritance, field read and write, self, moves and schema changes; the login and the last supervisor kept.

#include <string>
#include <vector>

#include "tests/dircli/rights_fixture.h"

namespace dircli::testing {
namespace {

// O=Acme holds OU=Open (CN=A) and OU=Closed (CN=B), and the users Pat and Kim.
class RightsTest : public RightsFixture {
 protected:
  void SetUp() override {
    RightsFixture::SetUp();
    Use(admin(), [&] {
      EXPECT_EQ(Add("OU=Open.O=Acme", "Organizational Unit"), KR_OK);
      EXPECT_EQ(Add("OU=Closed.O=Acme", "Organizational Unit"), KR_OK);
      EXPECT_EQ(AddUser("CN=A.OU=Open.O=Acme", "Ames"), KR_OK);
      EXPECT_EQ(AddUser("CN=B.OU=Closed.O=Acme", "Bell"), KR_OK);
    });
    MakeUser("CN=Pat.O=Acme", "pat-pw");
    MakeUser("CN=Kim.O=Acme", "kim-pw");
  }

  KrContextHandle pat() {
    if (!pat_) pat_ = LoginAs("CN=Pat.O=Acme", "pat-pw");
    return pat_;
  }

  KrResult InfoAs(KrContextHandle c, const std::string& dn) {
    KrEntryInfo info{};
    return KrDSReadEntryInfo(c, dn.c_str(), nullptr, &info);
  }

  KrContextHandle pat_ = 0;
};

TEST_F(RightsTest, PublicBrowseOnOneContainerShowsItsChildrenAndNothingElse) {
  ASSERT_EQ(Grant("OU=Open.O=Acme", "[Entry Rights]", "[Public]", kBrowse), KR_OK);
  KrContextHandle anonymous = Anonymous();
  Use(anonymous, [&] {
    EXPECT_EQ(Children("OU=Open.O=Acme"), std::vector<std::string>{"CN=A"});
    // Listings leave out what the name may not browse; naming such an entry is refused.
    EXPECT_EQ(Children("O=Acme"), std::vector<std::string>{"OU=Open"});
    EXPECT_TRUE(Children("OU=Closed.O=Acme").empty());
    EXPECT_TRUE(Children("[Root]").empty());
  });
  struct Case {
    const char* dn;
    KrResult expected;
  } cases[] = {
      {"OU=Open.O=Acme", KR_OK},
      {"CN=A.OU=Open.O=Acme", KR_OK},
      {"O=Acme", KR_ERR_NO_RIGHTS},
      {"OU=Closed.O=Acme", KR_ERR_NO_RIGHTS},
      {"CN=B.OU=Closed.O=Acme", KR_ERR_NO_RIGHTS},
      {"CN=Admin.O=Acme", KR_ERR_NO_RIGHTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dn);
    EXPECT_EQ(InfoAs(anonymous, c.dn), c.expected);
  }
  // A logged-in name matches "[Public]" too; "[Root]" grants reach logged-in names only.
  EXPECT_EQ(InfoAs(pat(), "CN=A.OU=Open.O=Acme"), KR_OK);
  ASSERT_EQ(Grant("OU=Closed.O=Acme", "[Entry Rights]", "[Root]", kBrowse), KR_OK);
  EXPECT_EQ(InfoAs(pat(), "CN=B.OU=Closed.O=Acme"), KR_OK);
  EXPECT_EQ(InfoAs(anonymous, "CN=B.OU=Closed.O=Acme"), KR_ERR_NO_RIGHTS);
}

TEST_F(RightsTest, GrantsOnAncestorsAddUpBelowThem) {
  // Entry rights from the unit, field rights from the organisation above it.
  ASSERT_EQ(Grant("OU=Open.O=Acme", "[Entry Rights]", "CN=Pat.O=Acme",
                  kBrowse | kAdd | kDelete | kRename),
            KR_OK);
  ASSERT_EQ(Grant("O=Acme", "[All Fields Rights]", "cn=pat.o=acme", kRead), KR_OK);
  Use(pat(), [&] {
    EXPECT_EQ(Texts("CN=A.OU=Open.O=Acme", "Surname"), std::vector<std::string>{"Ames"});
    EXPECT_EQ(AddUser("CN=New.OU=Open.O=Acme"), KR_OK);
    EXPECT_EQ(KrDSRenameEntry(ctx(), "CN=New.OU=Open.O=Acme", "CN=Newer", 1), KR_OK);
    EXPECT_EQ(KrDSRemoveEntry(ctx(), "CN=Newer.OU=Open.O=Acme"), KR_OK);

    EXPECT_EQ(AddUser("CN=New.OU=Closed.O=Acme"), KR_ERR_NO_RIGHTS);
    EXPECT_EQ(KrDSRenameEntry(ctx(), "CN=B.OU=Closed.O=Acme", "CN=C", 1), KR_ERR_NO_RIGHTS);
    EXPECT_EQ(KrDSRemoveEntry(ctx(), "CN=B.OU=Closed.O=Acme"), KR_ERR_NO_RIGHTS);
  });
  EXPECT_EQ(Children("OU=Open.O=Acme"), std::vector<std::string>{"CN=A"});
  EXPECT_EQ(Children("OU=Closed.O=Acme"), std::vector<std::string>{"CN=B"});
}

TEST_F(RightsTest, ReadingAFieldNeedsTheReadRightToIt) {
  ASSERT_EQ(Grant("CN=A.OU=Open.O=Acme", "[Entry Rights]", "CN=Pat.O=Acme", kBrowse), KR_OK);
  ASSERT_EQ(Grant("CN=A.OU=Open.O=Acme", "Surname", "CN=Pat.O=Acme", kRead), KR_OK);
  ASSERT_EQ(Use(admin(),
                [&] {
                  return Modify("CN=A.OU=Open.O=Acme",
                                {{KR_CHANGE_ADD_VALUE, "Description", {"private"}}});
                }),
            KR_OK);
  Use(pat(), [&] {
    EXPECT_EQ(Texts("CN=A.OU=Open.O=Acme", "surname"), std::vector<std::string>{"Ames"});
    KrResult result = KR_OK;
    EXPECT_TRUE(Texts("CN=A.OU=Open.O=Acme", "Description", &result).empty());
    EXPECT_EQ(result, KR_ERR_NO_RIGHTS);
    EXPECT_EQ(Detail(ctx()).find("private"), std::string::npos);

    // A read of all fields leaves out the ones the name may not read.
    Buf out(4096);
    int32_t iteration = -1;
    ASSERT_EQ(KrDSReadEntry(ctx(), "CN=A.OU=Open.O=Acme", KR_INFO_NAMES, 1, 0, &iteration, out),
              KR_OK);
    uint32_t count = 0, values = 0, syntax = 0;
    char name[KR_MAX_SCHEMA_NAME_BYTES];
    ASSERT_EQ(KrDSGetFieldCount(ctx(), out, &count), KR_OK);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(KrDSGetFieldName(ctx(), out, name, &values, &syntax), KR_OK);
    EXPECT_STREQ(name, "Surname");
  });
}

TEST_F(RightsTest, RefusedModifyChangesNothing) {
  ASSERT_EQ(Grant("CN=A.OU=Open.O=Acme", "Description", "CN=Pat.O=Acme", kWrite), KR_OK);
  ASSERT_EQ(Grant("CN=A.OU=Open.O=Acme", "[All Fields Rights]", "CN=Pat.O=Acme", kRead), KR_OK);
  Use(pat(), [&] {
    EXPECT_EQ(Modify("CN=A.OU=Open.O=Acme", {{KR_CHANGE_ADD_VALUE, "Description", {"edited"}},
                                             {KR_CHANGE_CLEAR_FIELD, "Surname", {}}}),
              KR_ERR_NO_RIGHTS);
  });
  EXPECT_TRUE(Texts("CN=A.OU=Open.O=Acme", "Description").empty());
  EXPECT_EQ(Texts("CN=A.OU=Open.O=Acme", "Surname"), std::vector<std::string>{"Ames"});
  Use(pat(), [&] {
    EXPECT_EQ(Modify("CN=A.OU=Open.O=Acme", {{KR_CHANGE_ADD_VALUE, "Description", {"edited"}}}),
              KR_OK);
  });
  EXPECT_EQ(Texts("CN=A.OU=Open.O=Acme", "Description"), std::vector<std::string>{"edited"});
  // Write to every field is no right to grant more: ACL values need the supervisor right.
  ASSERT_EQ(Grant("CN=A.OU=Open.O=Acme", "[All Fields Rights]", "CN=Pat.O=Acme", kWrite), KR_OK);
  Use(pat(), [&] {
    EXPECT_EQ(Modify("CN=A.OU=Open.O=Acme",
                     {{KR_CHANGE_ADD_VALUE, "Telephone Number", {"555 0100"}, KR_SYN_TEL_NUMBER}}),
              KR_OK);
    EXPECT_EQ(Modify("CN=A.OU=Open.O=Acme", {{KR_CHANGE_CLEAR_FIELD, "Object ACL", {}}}),
              KR_ERR_NO_RIGHTS);
  });
  EXPECT_EQ(Texts("CN=A.OU=Open.O=Acme", "Telephone Number"), std::vector<std::string>{"555 0100"});
}

TEST_F(RightsTest, SelfRightAddsAndRemovesOnlyTheLoginsOwnName) {
  ASSERT_EQ(Use(admin(), [&] { return Add("CN=Staff.O=Acme", "Group"); }), KR_OK);
  ASSERT_EQ(Grant("CN=Staff.O=Acme", "Member", "CN=Pat.O=Acme", kSelf), KR_OK);
  struct Case {
    const char* what;
    uint32_t change;
    std::vector<std::string> values;
    KrResult expected;
  } cases[] = {
      // clang-format off
      {"join", KR_CHANGE_ADD_VALUE, {"CN=Pat.O=Acme"}, KR_OK},
      {"add someone else", KR_CHANGE_ADD_VALUE, {"CN=Kim.O=Acme"}, KR_ERR_NO_RIGHTS},
      {"self and someone else", KR_CHANGE_ADD_EXTRA, {"CN=Pat.O=Acme", "CN=Kim.O=Acme"}, KR_ERR_NO_RIGHTS},
      {"clear the field", KR_CHANGE_CLEAR_FIELD, {}, KR_ERR_NO_RIGHTS},
      {"leave", KR_CHANGE_REMOVE_VALUE, {"CN=Pat.O=Acme"}, KR_OK},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        Use(pat(),
            [&] {
              return Modify("CN=Staff.O=Acme", {{c.change, "Member", c.values, KR_SYN_DIST_NAME}});
            }),
        c.expected);
  }
  EXPECT_TRUE(Texts("CN=Staff.O=Acme", "Member").empty());
}

TEST_F(RightsTest, MoveNeedsDeleteOnTheEntryAndAddOnTheNewParent) {
  ASSERT_EQ(Grant("OU=Open.O=Acme", "[Entry Rights]", "CN=Pat.O=Acme", kBrowse | kDelete), KR_OK);
  EXPECT_EQ(KrDSMoveEntry(pat(), "CN=A.OU=Open.O=Acme", "OU=Closed.O=Acme", nullptr),
            KR_ERR_NO_RIGHTS);
  ASSERT_EQ(Grant("OU=Closed.O=Acme", "[Entry Rights]", "CN=Pat.O=Acme", kAdd), KR_OK);
  // A new name on the way needs the rename right as well.
  EXPECT_EQ(KrDSMoveEntry(pat(), "CN=A.OU=Open.O=Acme", "OU=Closed.O=Acme", "CN=Z"),
            KR_ERR_NO_RIGHTS);
  EXPECT_EQ(Children("OU=Open.O=Acme"), std::vector<std::string>{"CN=A"});
  EXPECT_EQ(KrDSMoveEntry(pat(), "CN=A.OU=Open.O=Acme", "OU=Closed.O=Acme", nullptr), KR_OK);
  EXPECT_EQ(Children("OU=Closed.O=Acme"), (std::vector<std::string>{"CN=A", "CN=B"}));
  // Moving back needs add on the old unit, which Pat lacks.
  EXPECT_EQ(KrDSMoveEntry(pat(), "CN=A.OU=Closed.O=Acme", "OU=Open.O=Acme", nullptr),
            KR_ERR_NO_RIGHTS);
}

TEST_F(RightsTest, EntrySupervisorImpliesEverythingBelowButSchemaNeedsTheTree) {
  ASSERT_EQ(Grant("OU=Open.O=Acme", "[Entry Rights]", "CN=Pat.O=Acme", kEntrySupervisor), KR_OK);
  KrFieldTypeDefRecord def{};
  def.syntax = KR_SYN_INTEGER;
  Use(pat(), [&] {
    EXPECT_EQ(Texts("CN=A.OU=Open.O=Acme", "Surname"), std::vector<std::string>{"Ames"});
    EXPECT_EQ(Modify("CN=A.OU=Open.O=Acme", {{KR_CHANGE_ADD_VALUE, "Description", {"x"}}}), KR_OK);
    EXPECT_EQ(KrDSDefineFieldType(ctx(), "Shoe Size", &def), KR_ERR_NO_RIGHTS);
  });
  // A supervisor grant on the root makes a supervisor of the tree, even for a login made before it.
  ASSERT_EQ(Grant("[Root]", "[Entry Rights]", "CN=Pat.O=Acme", kEntrySupervisor), KR_OK);
  EXPECT_EQ(KrDSDefineFieldType(pat(), "Shoe Size", &def), KR_OK);
}

// A field grant on the root carries no entry rights, whatever bits it holds.
TEST_F(RightsTest, AFieldGrantOnTheRootMakesNoSupervisor) {
  ASSERT_EQ(Grant("[Root]", "[All Fields Rights]", "CN=Pat.O=Acme", kRead | kEntrySupervisor),
            KR_OK);
  KrFieldTypeDefRecord def{};
  def.syntax = KR_SYN_INTEGER;
  EXPECT_EQ(KrDSDefineFieldType(pat(), "Shoe Size", &def), KR_ERR_NO_RIGHTS);
  EXPECT_EQ(KrDSRemoveEntry(pat(), "CN=B.OU=Closed.O=Acme"), KR_ERR_NO_RIGHTS);
  EXPECT_EQ(Children("OU=Closed.O=Acme"), std::vector<std::string>{"CN=B"});
}

// The administrator is the fixture's login and the tree's only supervisor; Pat may remove,
// rename and move anything in O=Acme. Neither may take away a login or the last supervisor.
TEST_F(RightsTest, NeitherTheLoginNorTheLastSupervisorIsRemovedRenamedOrMoved) {
  ASSERT_EQ(Grant("O=Acme", "[Entry Rights]", "CN=Pat.O=Acme", kBrowse | kAdd | kDelete | kRename),
            KR_OK);
  enum class Op { kRemove, kRename, kMove };
  struct Case {
    const char* what;
    bool as_pat;
    Op op;
    const char* dn;
    const char* to;  // the new name, or the new parent
    const char* detail;
  } const cases[] = {
      // clang-format off
      {"the login removes itself", false, Op::kRemove, "CN=Admin.O=Acme", "", "CN=Admin is the login of this context"},
      {"the login renames itself", false, Op::kRename, "CN=Admin.O=Acme", "CN=Boss", "CN=Admin is the login of this context"},
      {"the login moves itself", false, Op::kMove, "CN=Admin.O=Acme", "OU=Open.O=Acme", "CN=Admin is the login of this context"},
      {"the login renames its container", false, Op::kRename, "O=Acme", "O=Other", "O=Acme holds the login of this context"},
      {"another removes the last supervisor", true, Op::kRemove, "CN=Admin.O=Acme", "", "CN=Admin is the last supervisor of the tree"},
      {"another renames the last supervisor", true, Op::kRename, "CN=Admin.O=Acme", "CN=Boss", "CN=Admin is the last supervisor of the tree"},
      {"another moves the last supervisor", true, Op::kMove, "CN=Admin.O=Acme", "OU=Open.O=Acme", "CN=Admin is the last supervisor of the tree"},
      {"a login that is no supervisor removes itself", true, Op::kRemove, "CN=Pat.O=Acme", "", "CN=Pat is the login of this context"},
      {"a login that is no supervisor moves itself", true, Op::kMove, "CN=Pat.O=Acme", "OU=Open.O=Acme", "CN=Pat is the login of this context"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KrContextHandle who = c.as_pat ? pat() : admin();
    KrResult r = c.op == Op::kRemove   ? KrDSRemoveEntry(who, c.dn)
                 : c.op == Op::kRename ? KrDSRenameEntry(who, c.dn, c.to, 1)
                                       : KrDSMoveEntry(who, c.dn, c.to, nullptr);
    EXPECT_EQ(r, KR_ERR_LOGIN_OR_LAST_SUPERVISOR);
    EXPECT_EQ(Detail(who), c.detail);
  }
  EXPECT_EQ(Children("O=Acme"),
            (std::vector<std::string>{"CN=Admin", "CN=Kim", "CN=Pat", "OU=Closed", "OU=Open"}));
  EXPECT_EQ(Children("OU=Open.O=Acme"), std::vector<std::string>{"CN=A"});
  // The administrator still logs in afresh and is still the tree's supervisor.
  KrFieldTypeDefRecord def{};
  def.syntax = KR_SYN_INTEGER;
  EXPECT_EQ(KrDSDefineFieldType(LoginAs("CN=Admin.O=Acme", "secret"), "Shoe Size", &def), KR_OK);
  // Entries that are neither go as before.
  EXPECT_EQ(KrDSMoveEntry(pat(), "CN=Kim.O=Acme", "OU=Open.O=Acme", nullptr), KR_OK);
  EXPECT_EQ(KrDSRemoveEntry(pat(), "CN=Kim.OU=Open.O=Acme"), KR_OK);
}

TEST_F(RightsTest, ASecondSupervisorThatCanLogInLetsTheFirstGo) {
  ASSERT_EQ(Grant("O=Acme", "[Entry Rights]", "CN=Pat.O=Acme", kBrowse | kDelete), KR_OK);
  ASSERT_EQ(Use(admin(), [&] { return AddUser("CN=Deputy.O=Acme"); }), KR_OK);
  ASSERT_EQ(Grant("[Root]", "[Entry Rights]", "CN=Deputy.O=Acme", kEntrySupervisor), KR_OK);
  // Without a password the second one cannot log in, so it does not count.
  EXPECT_EQ(KrDSRemoveEntry(pat(), "CN=Admin.O=Acme"), KR_ERR_LOGIN_OR_LAST_SUPERVISOR);
  ASSERT_EQ(KrDSGenerateKeyPair(admin(), "CN=Deputy.O=Acme", "deputy-pw", 0), KR_OK);
  // Still not as the administrator itself.
  EXPECT_EQ(KrDSRemoveEntry(admin(), "CN=Admin.O=Acme"), KR_ERR_LOGIN_OR_LAST_SUPERVISOR);
  KrContextHandle deputy = LoginAs("CN=Deputy.O=Acme", "deputy-pw");
  EXPECT_EQ(KrDSRemoveEntry(deputy, "CN=Admin.O=Acme"), KR_OK);
  Use(deputy, [&] { Info("CN=Admin.O=Acme", KR_ERR_ENTRY_NOT_FOUND); });
  // Now the deputy is the last one.
  EXPECT_EQ(KrDSRemoveEntry(pat(), "CN=Deputy.O=Acme"), KR_ERR_LOGIN_OR_LAST_SUPERVISOR);
  EXPECT_EQ(Detail(pat()), "CN=Deputy is the last supervisor of the tree");
}

}  // namespace
}  // namespace dircli::testing
