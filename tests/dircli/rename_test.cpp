// Renames and moves, and distinguished-name values that follow their entry or go with it.
#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

class RenameTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(Add("OU=East.OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(AddUser("CN=Pat.O=Acme"), KR_OK);
    ASSERT_EQ(Add("CN=Staff.O=Acme", "Group",
                  {{"Member", {"CN=Pat.O=Acme", "CN=Admin.O=Acme"}, KR_SYN_DIST_NAME}}),
              KR_OK);
  }
  std::vector<std::string> Members() { return Texts("CN=Staff.O=Acme", "Member"); }
};

TEST_F(RenameTest, RenameDropsOrKeepsTheOldNamingValue) {
  ASSERT_EQ(KrDSRenameEntry(ctx(), "CN=Pat.O=Acme", "CN=Bob.O=Acme", 1), KR_OK);
  EXPECT_EQ(Texts("CN=Bob.O=Acme", "CN"), std::vector<std::string>{"Bob"});
  Info("CN=Pat.O=Acme", KR_ERR_ENTRY_NOT_FOUND);
  // A bare relative name renames as well; keeping the old value leaves both.
  ASSERT_EQ(KrDSRenameEntry(ctx(), "CN=Bob.O=Acme", "CN=Robert", 0), KR_OK);
  EXPECT_EQ(Texts("CN=Robert.O=Acme", "CN"), (std::vector<std::string>{"Bob", "Robert"}));
  // The name upper-cased still reaches the entry, which keeps the case it was given.
  std::string dn;
  Info("CN=ROBERT.O=ACME", KR_OK, &dn);
  EXPECT_EQ(dn, "CN=Robert.O=Acme");
  EXPECT_EQ(KrDSRenameEntry(ctx(), "CN=Robert.O=Acme", "CN=Admin", 1), KR_ERR_ENTRY_EXISTS);
  EXPECT_EQ(KrDSRenameEntry(ctx(), "CN=Robert.O=Acme", "CN=Robert.OU=Sales.O=Acme", 1),
            KR_ERR_ILLEGAL_NAME);
  // A change of case alone is a rename too.
  ASSERT_EQ(KrDSRenameEntry(ctx(), "CN=Robert.O=Acme", "CN=ROBERT", 1), KR_OK);
  Info("CN=robert.O=Acme", KR_OK, &dn);
  EXPECT_EQ(dn, "CN=ROBERT.O=Acme");
}

TEST_F(RenameTest, MoveChecksItsTargetAndNeverGoesBelowItself) {
  ASSERT_EQ(KrDSMoveEntry(ctx(), "CN=Pat.O=Acme", "OU=East.OU=Sales.O=Acme", nullptr), KR_OK);
  Info("CN=Pat.OU=East.OU=Sales.O=Acme");
  EXPECT_EQ(Info("O=Acme").subordinateCount, 3u);
  EXPECT_EQ(Info("OU=East.OU=Sales.O=Acme").subordinateCount, 1u);
  ASSERT_EQ(KrDSMoveEntry(ctx(), "CN=Pat.OU=East.OU=Sales.O=Acme", "O=Acme", "CN=Chris"), KR_OK);
  EXPECT_EQ(Texts("CN=Chris.O=Acme", "CN"), std::vector<std::string>{"Chris"});

  EXPECT_EQ(KrDSMoveEntry(ctx(), "OU=Sales.O=Acme", "OU=East.OU=Sales.O=Acme", nullptr),
            KR_ERR_MOVE_INTO_SUBTREE);
  EXPECT_EQ(KrDSMoveEntry(ctx(), "OU=Sales.O=Acme", "OU=Sales.O=Acme", nullptr),
            KR_ERR_MOVE_INTO_SUBTREE);
  EXPECT_EQ(KrDSMoveEntry(ctx(), "CN=Chris.O=Acme", "CN=Staff.O=Acme", nullptr),
            KR_ERR_ILLEGAL_CONTAINMENT);
  EXPECT_EQ(KrDSMoveEntry(ctx(), "CN=Chris.O=Acme", "OU=Nowhere.O=Acme", nullptr),
            KR_ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(KrDSMoveEntry(ctx(), "CN=Chris.O=Acme", "O=Acme", "CN=Admin"), KR_ERR_ENTRY_EXISTS);
  EXPECT_EQ(KrDSMoveEntry(ctx(), "OU=East.OU=Sales.O=Acme", "O=Acme", nullptr), KR_OK);
  EXPECT_EQ(Children("OU=Sales.O=Acme"), std::vector<std::string>{});
}

TEST_F(RenameTest, ReferencesFollowRenamesAndMovesAndGoWithTheEntry) {
  EXPECT_EQ(Members(), (std::vector<std::string>{"CN=Pat.O=Acme", "CN=Admin.O=Acme"}));
  ASSERT_EQ(KrDSRenameEntry(ctx(), "CN=Pat.O=Acme", "CN=Bob", 1), KR_OK);
  ASSERT_EQ(KrDSMoveEntry(ctx(), "CN=Bob.O=Acme", "OU=East.OU=Sales.O=Acme", nullptr), KR_OK);
  EXPECT_EQ(Members(),
            (std::vector<std::string>{"CN=Bob.OU=East.OU=Sales.O=Acme", "CN=Admin.O=Acme"}));
  // Moving a container carries the names below it.
  ASSERT_EQ(KrDSMoveEntry(ctx(), "OU=East.OU=Sales.O=Acme", "O=Acme", nullptr), KR_OK);
  EXPECT_EQ(Members(), (std::vector<std::string>{"CN=Bob.OU=East.O=Acme", "CN=Admin.O=Acme"}));
  // A value is removed by the entry it names, whatever the case of the name.
  EXPECT_EQ(Modify("CN=Staff.O=Acme",
                   {{KR_CHANGE_REMOVE_VALUE, "Member", {"cn=ADMIN.o=acme"}, KR_SYN_DIST_NAME}}),
            KR_OK);
  EXPECT_EQ(Members(), std::vector<std::string>{"CN=Bob.OU=East.O=Acme"});
  ASSERT_EQ(KrDSRemoveEntry(ctx(), "CN=Bob.OU=East.O=Acme"), KR_OK);
  KrResult r = KR_OK;
  Texts("CN=Staff.O=Acme", "Member", &r);
  EXPECT_EQ(r, KR_ERR_FIELD_NOT_FOUND);
  // A value must name an entry that exists.
  EXPECT_EQ(Modify("CN=Staff.O=Acme",
                   {{KR_CHANGE_ADD_VALUE, "Member", {"CN=Ghost.O=Acme"}, KR_SYN_DIST_NAME}}),
            KR_ERR_ENTRY_NOT_FOUND);
}

}  // namespace
}  // namespace dircli::testing
