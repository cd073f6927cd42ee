// Renames and moves on an LDAP tree through the C API, read back straight from the server: naming values kept or dropped, subtrees moved whole, and the refusals made before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dircli/ldap_write_fixture.h"

namespace dircli::testing {
namespace {

using Values = std::vector<std::string>;

// Builds a few entries through the client's calls, renames or moves them with KrDSRenameEntry and
// KrDSMoveEntry, then compares what raw() finds on the server with exact lists of names and
// values. Because those lists are exact, an entry left in the unit by an earlier step fails a test
// just as a missing one does. The two refusal tests each run a table of calls against one set of
// entries and check the children only after the last row, so a refused call must leave the tree as
// it was for the rows after it.
class LdapRenameTest : public LdapWriteFixture {};

// The last argument decides what becomes of the value that named the entry: 0 keeps it as a
// further cn value, 1 drops it. Only the naming value of the moment is meant, so "Old", kept by
// the first rename, outlives the second, which drops "Kept".
TEST_F(LdapRenameTest, RenameKeepsOrDropsTheOldNamingValue) {
  KrContextHandle c = Ctx();
  ASSERT_EQ(AddUser(c, In("CN=Old")), KR_OK) << Detail(c);
  ASSERT_EQ(KrDSRenameEntry(c, In("CN=Old").c_str(), "CN=Kept", 0), KR_OK) << Detail(c);
  EXPECT_FALSE(raw().Exists(LdapIn("cn=Old")));
  EXPECT_EQ(raw().Values(LdapIn("cn=Kept"), "cn"), (Values{"Kept", "Old"}));

  // A full name under the same parent is a rename too; the old value goes.
  ASSERT_EQ(KrDSRenameEntry(c, In("CN=Kept").c_str(), In("CN=a,b+c").c_str(), 1), KR_OK)
      << Detail(c);
  // The comma and plus stand bare in the client's name but are special in an LDAP name, so the
  // lookup escapes them; the stored cn value carries no backslashes.
  EXPECT_EQ(raw().Values(LdapIn("cn=a\\,b\\+c"), "cn"), (Values{"Old", "a,b+c"}));
  EXPECT_EQ(raw().ChildNames("ou=" + unit() + "," + server().suffix()), Values{"a,b+c"});
}

TEST_F(LdapRenameTest, RenameRefusals) {
  KrContextHandle c = Ctx();
  ASSERT_EQ(AddUser(c, In("CN=One")), KR_OK) << Detail(c);
  ASSERT_EQ(AddUser(c, In("CN=Two")), KR_OK) << Detail(c);
  struct Row {
    const char* why;
    std::string name, new_name;
    bool clerk;
    KrResult code;
  };
  // The clerk rows turn on who is logged in: the first names the clerk's own entry, the second an
  // entry the other context created.
  const std::vector<Row> rows = {
      {"a sibling has the name", In("CN=One"), "CN=Two", false, KR_ERR_ENTRY_EXISTS},
      {"another parent", In("CN=One"), "CN=One.OU=People", false, KR_ERR_ILLEGAL_NAME},
      {"no such entry", In("CN=Three"), "CN=Four", false, KR_ERR_ENTRY_NOT_FOUND},
      {"the root", "[Root]", "DC=other", false, KR_ERR_INVALID_REQUEST},
      {"the login's own entry", "UniqueID=clerk", "UniqueID=clark", true,
       KR_ERR_LOGIN_OR_LAST_SUPERVISOR},
      {"no rights", In("CN=One"), "CN=Uno", true, KR_ERR_NO_RIGHTS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    KrContextHandle as = row.clerk ? ClerkCtx() : c;
    EXPECT_EQ(KrDSRenameEntry(as, row.name.c_str(), row.new_name.c_str(), 1), row.code)
        << Detail(as);
  }
  EXPECT_EQ(raw().ChildNames("ou=" + unit() + "," + server().suffix()), (Values{"One", "Two"}));
}

TEST_F(LdapRenameTest, MoveTakesTheSubtreeAndANewNameDropsTheOldValue) {
  KrContextHandle c = Ctx();
  ASSERT_EQ(Add(c, In("OU=From"), "Organizational Unit", {}), KR_OK) << Detail(c);
  ASSERT_EQ(Add(c, In("OU=To"), "Organizational Unit", {}), KR_OK) << Detail(c);
  ASSERT_EQ(AddUser(c, "CN=Inside." + In("OU=From")), KR_OK) << Detail(c);
  ASSERT_EQ(AddUser(c, In("CN=Mover")), KR_OK) << Detail(c);

  // A null new name keeps the entry's own, so From arrives as ou=From,ou=To with Inside still
  // below it.
  ASSERT_EQ(KrDSMoveEntry(c, In("OU=From").c_str(), In("OU=To").c_str(), nullptr), KR_OK)
      << Detail(c);
  EXPECT_TRUE(raw().Exists(LdapIn("cn=Inside,ou=From,ou=To")));
  EXPECT_FALSE(raw().Exists(LdapIn("ou=From")));

  ASSERT_EQ(KrDSMoveEntry(c, In("CN=Mover").c_str(), In("OU=To").c_str(), "CN=Moved"), KR_OK)
      << Detail(c);
  // Unlike a rename, the move call takes no flag for the old value: giving a new name is enough to
  // lose "Mover".
  EXPECT_EQ(raw().Values(LdapIn("cn=Moved,ou=To"), "cn"), Values{"Moved"});
  EXPECT_EQ(raw().ChildNames(LdapIn("ou=To")), (Values{"From", "Moved"}));
}

TEST_F(LdapRenameTest, MoveRefusals) {
  KrContextHandle c = Ctx();
  ASSERT_EQ(Add(c, In("OU=Top"), "Organizational Unit", {}), KR_OK) << Detail(c);
  ASSERT_EQ(Add(c, "OU=Below." + In("OU=Top"), "Organizational Unit", {}), KR_OK) << Detail(c);
  ASSERT_EQ(AddUser(c, In("CN=Taken")), KR_OK) << Detail(c);
  ASSERT_EQ(AddUser(c, "CN=Taken." + In("OU=Top")), KR_OK) << Detail(c);
  struct Row {
    const char* why;
    std::string name, parent;
    // Null in each row, so the entry would arrive under its present name; that is what makes
    // CN=Taken collide with the one already in OU=Top.
    const char* new_short;
    bool clerk;
    KrResult code;
  };
  const std::vector<Row> rows = {
      // The server would answer these with its own refusal; -637 says the client's came first.
      {"onto itself", In("OU=Top"), In("OU=Top"), nullptr, false, KR_ERR_MOVE_INTO_SUBTREE},
      {"below itself", In("OU=Top"), "OU=Below." + In("OU=Top"), nullptr, false,
       KR_ERR_MOVE_INTO_SUBTREE},
      {"below itself, the case changed", In("OU=Top"), "ou=below." + In("ou=top"), nullptr,
       false, KR_ERR_MOVE_INTO_SUBTREE},
      {"no such parent", In("CN=Taken"), In("OU=Nowhere"), nullptr, false,
       KR_ERR_ENTRY_NOT_FOUND},
      {"the name is taken there", In("CN=Taken"), In("OU=Top"), nullptr, false,
       KR_ERR_ENTRY_EXISTS},
      {"the root", "[Root]", In("OU=Top"), nullptr, false, KR_ERR_INVALID_REQUEST},
      {"the login's own entry", "UniqueID=clerk", In("OU=Top"), nullptr, true,
       KR_ERR_LOGIN_OR_LAST_SUPERVISOR},
      {"no rights", In("CN=Taken"), "OU=Below." + In("OU=Top"), nullptr, true, KR_ERR_NO_RIGHTS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    KrContextHandle as = row.clerk ? ClerkCtx() : c;
    EXPECT_EQ(KrDSMoveEntry(as, row.name.c_str(), row.parent.c_str(), row.new_short), row.code)
        << Detail(as);
  }
  // Both levels are checked, since a move wrongly carried out could take an entry from the unit or
  // add one below Top.
  EXPECT_EQ(raw().ChildNames("ou=" + unit() + "," + server().suffix()), (Values{"Taken", "Top"}));
  EXPECT_EQ(raw().ChildNames(LdapIn("ou=Top")), (Values{"Below", "Taken"}));
}

}  // namespace
}  // namespace dircli::testing
