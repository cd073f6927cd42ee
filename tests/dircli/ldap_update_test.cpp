// Adds, modifies and removals on an LDAP tree through the C API, each read back straight from the server: classes, naming values, escaping, all-or-nothing modifies and the store's refusal codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dircli/ldap_write_fixture.h"

namespace dircli::testing {
namespace {

using Values = std::vector<std::string>;

// The tests share one pattern: a change goes through the client's C API under a dotted name from
// In(), and raw() then reads the entry under its LDAP name from LdapIn(). A wrong result code and
// a wrong effect on the server therefore fail separate checks.
class LdapUpdateTest : public LdapWriteFixture {};

// The request names one layout and gives no CN, so the classes and the cn value checked below must
// come from the client. The leading 0 of a part is the place where a modify puts its kind of
// change.
TEST_F(LdapUpdateTest, AddWritesTheClassChainTheNamingValueAndEachSyntaxsLdapForm) {
  KrContextHandle c = Ctx();
  // The length is given because the first byte is zero. The last four bytes have a meaning in LDAP
  // names, and must pass through a value unchanged.
  const std::string photo("\0\xff\0=,+#", 7);
  ASSERT_EQ(Add(c, In("CN=Ann Lee"), "User",
                {{0, "Surname", {"Lee"}},
                 {0, "Given Name", {"Ann"}},
                 {0, "Telephone Number", {"+1 555 0199"}, KR_SYN_TEL_NUMBER},
                 {0, "See Also", {"CN=Pat Smith.OU=People"}, KR_SYN_DIST_NAME},
                 {0, "Description", {"  padded  ", "Grüße =,+#"}},
                 {0, "jpegPhoto", {photo}, KR_SYN_OCTET_STRING}}),
            KR_OK)
      << Detail(c);
  auto e = raw().Read(LdapIn("cn=Ann Lee"));
  // Fatal, because the lines below dereference the result. Its keys are attribute names in lower
  // case, whatever case the schema uses.
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["objectclass"], (Values{"inetOrgPerson", "organizationalPerson", "person", "top"}));
  EXPECT_EQ((*e)["cn"], Values{"Ann Lee"});  // the naming value, which the request lacked
  EXPECT_EQ((*e)["sn"], Values{"Lee"});
  EXPECT_EQ((*e)["givenname"], Values{"Ann"});
  EXPECT_EQ((*e)["telephonenumber"], Values{"+1 555 0199"});
  // The dotted name counts from the tree's root, so the server's form is the same parts joined by
  // commas with the suffix added.
  EXPECT_EQ((*e)["seealso"], Values{"cn=Pat Smith,ou=People," + server().suffix()});
  EXPECT_EQ((*e)["description"], (Values{"  padded  ", "Grüße =,+#"}));
  EXPECT_EQ((*e)["jpegphoto"], Values{photo});

  // A naming value the request holds in another case is that value: none is added.
  ASSERT_EQ(AddUser(c, In("CN=Bo"), {{0, "CN", {"bo"}}}), KR_OK) << Detail(c);
  // Adding "Bo" beside "bo" would give the server two values that cn's matching, which ignores
  // case, takes as equal.
  EXPECT_EQ(raw().Values(LdapIn("cn=Bo"), "cn"), Values{"bo"});
}

TEST_F(LdapUpdateTest, AddRefusalsAreTheStoresCodesAndAddNothing) {
  KrContextHandle c = Ctx();
  // The first two rows need this entry. The second breaks two rules at once, a taken name and a
  // missing surname, and so fixes which of them is reported.
  ASSERT_EQ(AddUser(c, In("CN=Dup")), KR_OK) << Detail(c);
  struct Row {
    const char* why;
    std::string name;
    std::string layout;
    std::vector<Part> parts;
    bool clerk;
    KrResult code;
  };
  const std::vector<Row> rows = {
      {"exists", "CN=Dup", "User", {{0, "Surname", {"Doe"}}}, false, KR_ERR_ENTRY_EXISTS},
      {"exists, before a missing surname", "CN=Dup", "User", {}, false, KR_ERR_ENTRY_EXISTS},
      {"no surname", "CN=NoSurname", "User", {}, false, KR_ERR_MISSING_MANDATORY},
      {"a field users lack", "CN=WithDc", "User", {{0, "Surname", {"Doe"}}, {0, "DC", {"x"}}},
       false, KR_ERR_ILLEGAL_FIELD},
      {"a value of another syntax", "CN=Exact", "User",
       {{0, "Surname", {"Doe"}, KR_SYN_CE_STRING}}, false, KR_ERR_SYNTAX_VIOLATION},
      {"a value the server's syntax refuses", "CN=BadPhone", "User",
       {{0, "Surname", {"Doe"}}, {0, "Telephone Number", {"é"}, KR_SYN_TEL_NUMBER}}, false,
       KR_ERR_SYNTAX_VIOLATION},
      {"no parent", "CN=Orphan.OU=Nowhere", "User", {{0, "Surname", {"Doe"}}}, false,
       KR_ERR_ENTRY_NOT_FOUND},
      {"no layout", "CN=NoLayout", "", {{0, "Surname", {"Doe"}}}, false,
       KR_ERR_MISSING_MANDATORY},
      {"an unknown layout", "CN=Odd", "No Such Layout", {}, false, KR_ERR_LAYOUT_NOT_FOUND},
      {"an abstract layout", "CN=Abstract", "Top", {}, false, KR_ERR_NOT_CREATABLE},
      {"an unknown field", "CN=Unknown", "User",
       {{0, "Surname", {"Doe"}}, {0, "No Such Field", {"x"}}}, false, KR_ERR_FIELD_NOT_FOUND},
      {"a name field that names no entries", "See Also=Pat", "User",
       {{0, "Surname", {"Doe"}}}, false, KR_ERR_ILLEGAL_NAME},
      {"no rights", "CN=ByClerk", "User", {{0, "Surname", {"Doe"}}}, true, KR_ERR_NO_RIGHTS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // The error detail belongs to the context the call was made on, so the same handle serves the
    // call and the message.
    KrContextHandle as = row.clerk ? ClerkCtx() : c;
    // Counting the children, not looking for the row's name, also catches an entry added under a
    // name other than the one asked for.
    const size_t before = raw().ChildNames("ou=" + unit() + "," + server().suffix()).size();
    EXPECT_EQ(Add(as, In(row.name), row.layout, row.parts), row.code) << Detail(as);
    EXPECT_EQ(raw().ChildNames("ou=" + unit() + "," + server().suffix()).size(), before);
  }
  EXPECT_EQ(raw().Values(LdapIn("cn=Dup"), "sn"), Values{"Doe"});
}

// The names hold characters that LDAP names reserve. Unescaped, "cn=a,b" would split at the comma
// into two name parts, the second without an attribute. Each name is used twice, to add the entry
// and to find it again, so both ways to the server must escape alike.
TEST_F(LdapUpdateTest, HostileNamesAreEscapedOnTheWayToTheServer) {
  KrContextHandle c = Ctx();
  // In byte order, as RawLdap gives them.
  const Values names = {"#lead", "<angle>", "Zoë Ünïcode", "a+b", "a,b", "q\"uote", "semi;colon"};
  for (const std::string& n : names) {
    EXPECT_EQ(AddUser(c, In("CN=" + n)), KR_OK) << n << ": " << Detail(c);
    char found[KR_MAX_DN_BYTES] = {};
    KrEntryInfo info{};
    EXPECT_EQ(KrDSReadEntryInfo(c, In("CN=" + n).c_str(), found, &info), KR_OK) << n;
  }
  // libldap's own reading of the names the server holds gives the values back.
  EXPECT_EQ(raw().ChildNames("ou=" + unit() + "," + server().suffix()), names);
  // A name that a dotted name cannot hold is refused before the server is asked.
  EXPECT_EQ(AddUser(c, In("CN=a=b")), KR_ERR_ILLEGAL_NAME);
  // The count is still that of the names above, so the refused name left no entry behind.
  EXPECT_EQ(raw().ChildNames("ou=" + unit() + "," + server().suffix()).size(), names.size());
}

// The changes count in the order given. In the second request the descriptions start as a, b, e.
// Adding c and removing a leaves b, c, e. Of the extras, "C" is already there as c, d goes in once
// although given twice, and "A" is new again since a has gone.
TEST_F(LdapUpdateTest, ModifyMakesEachKindOfChangeAsTheStoreDoes) {
  KrContextHandle c = Ctx();
  ASSERT_EQ(AddUser(c, In("CN=Mo"), {{0, "Description", {"a", "b"}}, {0, "Title", {"old"}}}),
            KR_OK)
      << Detail(c);
  const std::string dn = LdapIn("cn=Mo");
  // Additions beside present values alone (the permissive control): "B" is "b".
  ASSERT_EQ(Modify(c, In("CN=Mo"), {{KR_CHANGE_ADD_EXTRA, "Description", {"B", "e", "e"}}}), KR_OK)
      << Detail(c);
  // Of the three extras only one e is new: "B" matches b, and the second e matches the first.
  EXPECT_EQ(raw().Values(dn, "description"), (Values{"a", "b", "e"}));
  // Every kind in one request, additions beside present ones among strict changes.
  ASSERT_EQ(Modify(c, In("CN=Mo"),
                   {{KR_CHANGE_ADD_VALUE, "Description", {"c"}},
                    {KR_CHANGE_REMOVE_VALUE, "Description", {"a"}},
                    {KR_CHANGE_ADD_EXTRA, "Description", {"C", "d", "d", "A"}},
                    {KR_CHANGE_CLEAR_FIELD, "Given Name", {}},
                    {KR_CHANGE_CLEAR_FIELD, "Title", {}},
                    {KR_CHANGE_ADD_VALUE, "Title", {"new"}}}),
            KR_OK)
      << Detail(c);
  // "A" came back after "a" went: it counts against the values as the changes left them.
  EXPECT_EQ(raw().Values(dn, "description"), (Values{"A", "b", "c", "d", "e"}));
  // The clear comes before the add in the request, so "old" goes and "new" stays. The other way
  // round the field would end up empty.
  EXPECT_EQ(raw().Values(dn, "title"), Values{"new"});
  // AddUser gives no given name, so the clear met an absent field. That is no error, unlike
  // removing a value that is not there.
  EXPECT_TRUE(raw().Values(dn, "givenName").empty());
  // Strict changes stay strict beside them.
  EXPECT_EQ(Modify(c, In("CN=Mo"),
                   {{KR_CHANGE_ADD_EXTRA, "Description", {"f"}},
                    {KR_CHANGE_ADD_VALUE, "Description", {"b"}}}),
            KR_ERR_VALUE_EXISTS);
  // The value f came first and could have been added alone, yet the strict b after it, already
  // present, took the whole request down.
  EXPECT_EQ(raw().Values(dn, "description"), (Values{"A", "b", "c", "d", "e"}));
}

// A request here holds two changes that could succeed and then the row's failing one. A client
// that sent them one by one would leave the description or the given name behind.
TEST_F(LdapUpdateTest, ModifyIsAllOrNothing) {
  KrContextHandle c = Ctx();
  ASSERT_EQ(AddUser(c, In("CN=Whole")), KR_OK) << Detail(c);
  struct Row {
    const char* why;
    uint32_t first;  // the kind of the first change, which would succeed alone
    Part last;
    bool clerk;
    KrResult code;
  };
  // Surname holds "Doe", so adding "doe" counts as present: case is ignored. "en" and "fr" would
  // each fit the empty preferredLanguage, but not both. The row that starts with
  // KR_CHANGE_ADD_EXTRA checks that such an addition is not kept when a strict change after it
  // fails.
  const std::vector<Row> rows = {
      {"a field users lack", KR_CHANGE_ADD_VALUE, {KR_CHANGE_ADD_VALUE, "DC", {"x"}}, false,
       KR_ERR_ILLEGAL_FIELD},
      {"removing an absent value", KR_CHANGE_ADD_VALUE,
       {KR_CHANGE_REMOVE_VALUE, "Surname", {"absent"}}, false, KR_ERR_FIELD_NOT_FOUND},
      {"adding a present value", KR_CHANGE_ADD_VALUE, {KR_CHANGE_ADD_VALUE, "Surname", {"doe"}},
       false, KR_ERR_VALUE_EXISTS},
      {"clearing a mandatory field", KR_CHANGE_ADD_VALUE, {KR_CHANGE_CLEAR_FIELD, "Surname", {}},
       false, KR_ERR_MISSING_MANDATORY},
      {"two values of a single-valued field", KR_CHANGE_ADD_VALUE,
       {KR_CHANGE_ADD_VALUE, "preferredLanguage", {"en", "fr"}}, false, KR_ERR_SINGLE_VALUED},
      {"clearing the naming value", KR_CHANGE_ADD_VALUE, {KR_CHANGE_CLEAR_FIELD, "CN", {}}, false,
       KR_ERR_ILLEGAL_NAME},
      {"after an addition beside present values", KR_CHANGE_ADD_EXTRA,
       {KR_CHANGE_REMOVE_VALUE, "Surname", {"absent"}}, false, KR_ERR_FIELD_NOT_FOUND},
      {"no rights", KR_CHANGE_ADD_VALUE, {KR_CHANGE_ADD_VALUE, "Title", {"t"}}, true,
       KR_ERR_NO_RIGHTS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    KrContextHandle as = row.clerk ? ClerkCtx() : c;
    EXPECT_EQ(Modify(as, In("CN=Whole"),
                     {{row.first, "Description", {"first"}},
                      {KR_CHANGE_ADD_VALUE, "Given Name", {"second"}},
                      row.last}),
              row.code)
        << Detail(as);
    // The rows share one entry, so it is read after each of them: the row that leaves something
    // behind is the one named in the trace.
    auto e = raw().Read(LdapIn("cn=Whole"));
    ASSERT_TRUE(e);
    // count() looks without inserting, and a sum of zero means that none of the four attributes
    // exists.
    EXPECT_EQ(e->count("description") + e->count("givenname") + e->count("dc") +
                  e->count("preferredlanguage"),
              0u);
    // The rows that remove, clear or add a surname, and the one that clears CN, must leave both
    // values as AddUser made them.
    EXPECT_EQ((*e)["sn"], Values{"Doe"});
    EXPECT_EQ((*e)["cn"], Values{"Whole"});
  }
}

// An empty list of changes still has the entry looked up: it succeeds on Kept and gives
// KR_ERR_ENTRY_NOT_FOUND on Nobody. The layout cannot be changed through Object Class, even by
// adding a class that users already have.
TEST_F(LdapUpdateTest, ModifyRefusesBeforeSendingWhatTheStoreRefusesItself) {
  KrContextHandle c = Ctx();
  ASSERT_EQ(AddUser(c, In("CN=Kept")), KR_OK) << Detail(c);
  struct Row {
    const char* why;
    std::string name;
    std::vector<Part> changes;
    KrResult code;
  };
  const std::vector<Row> rows = {
      {"no such entry", "CN=Nobody", {{KR_CHANGE_ADD_VALUE, "Title", {"t"}}},
       KR_ERR_ENTRY_NOT_FOUND},
      {"nothing to do on no entry", "CN=Nobody", {}, KR_ERR_ENTRY_NOT_FOUND},
      {"nothing to do", "CN=Kept", {}, KR_OK},
      {"the layout", "CN=Kept", {{KR_CHANGE_ADD_VALUE, "Object Class", {"Person"},
                                  KR_SYN_CLASS_NAME}}, KR_ERR_ILLEGAL_FIELD},
      {"an unknown field", "CN=Kept", {{KR_CHANGE_ADD_VALUE, "No Such Field", {"x"}}},
       KR_ERR_FIELD_NOT_FOUND},
      {"a value of another syntax", "CN=Kept",
       {{KR_CHANGE_ADD_VALUE, "Title", {"t"}, KR_SYN_CE_STRING}}, KR_ERR_SYNTAX_VIOLATION},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(Modify(c, In(row.name), row.changes), row.code) << Detail(c);
  }
  auto e = raw().Read(LdapIn("cn=Kept"));
  ASSERT_TRUE(e);
  // The last row's text would suit Title; its declared syntax alone gets it refused, so no title
  // may appear.
  EXPECT_EQ(e->count("title"), 0u);
}

TEST_F(LdapUpdateTest, RemoveTakesLeavesOnly) {
  KrContextHandle c = Ctx();
  ASSERT_EQ(AddUser(c, In("CN=Leaf")), KR_OK) << Detail(c);
  ASSERT_EQ(Add(c, In("OU=Branch"), "Organizational Unit", {}), KR_OK) << Detail(c);
  // Twig makes Branch an entry with a subordinate, and is itself a leaf that the clerk's row can
  // try to remove.
  ASSERT_EQ(AddUser(c, "CN=Twig." + In("OU=Branch")), KR_OK) << Detail(c);

  EXPECT_EQ(KrDSRemoveEntry(c, In("CN=Leaf").c_str()), KR_OK) << Detail(c);
  EXPECT_FALSE(raw().Exists(LdapIn("cn=Leaf")));
  struct Row {
    const char* why;
    std::string name;
    bool clerk;
    KrResult code;
  };
  // The rows rely on what came before: Leaf is already gone, and Branch still has Twig. Twig is a
  // leaf, so rights alone can stop the clerk there. The root and the clerk's own entry have codes
  // of their own, not KR_ERR_NOT_LEAF or KR_ERR_NO_RIGHTS.
  const std::vector<Row> rows = {
      {"subordinates", In("OU=Branch"), false, KR_ERR_NOT_LEAF},
      {"gone", In("CN=Leaf"), false, KR_ERR_ENTRY_NOT_FOUND},
      {"the root", "[Root]", false, KR_ERR_INVALID_REQUEST},
      {"the login's own entry", "UniqueID=clerk", true, KR_ERR_LOGIN_OR_LAST_SUPERVISOR},
      {"no rights", "CN=Twig." + In("OU=Branch"), true, KR_ERR_NO_RIGHTS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    KrContextHandle as = row.clerk ? ClerkCtx() : c;
    EXPECT_EQ(KrDSRemoveEntry(as, row.name.c_str()), row.code) << Detail(as);
  }
  // Twig outlives both the attempt on its parent and the clerk's attempt on itself.
  EXPECT_TRUE(raw().Exists(LdapIn("cn=Twig,ou=Branch")));
  // The refusal must come without the removal: the suite's tests share one server, and the clerk's
  // login needs this entry.
  EXPECT_TRUE(raw().Exists("uid=clerk," + server().suffix()));
}

}  // namespace
}  // namespace dircli::testing
