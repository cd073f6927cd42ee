// Client names of an LDAP tree's entries and their LDAP names, both ways under the tree's base entry, with RFC 4514 escapes and the refusals.
#include "dircli/ldap_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dircli {
namespace {

constexpr std::string_view kBase = "dc=riviz,dc=test";

TEST(LdapNamesTest, NamesGoBothWaysUnderTheBase) {
  struct Case {
    const char* client;
    const char* ldap;
  };
  const Case cases[] = {
      {"[Root]", "dc=riviz,dc=test"},
      {"CN=Pat.OU=Unit.O=Org", "cn=Pat,ou=Unit,o=Org,dc=riviz,dc=test"},
      // The table's names: "S" is st, "SA" street, "Surname" sn; others keep their spelling.
      {"S=Ontario.C=CA", "st=Ontario,c=CA,dc=riviz,dc=test"},
      {"Surname=Lee.SA=Main Street", "sn=Lee,street=Main Street,dc=riviz,dc=test"},
      {"uidNumber=1001.OU=Unit", "uidNumber=1001,ou=Unit,dc=riviz,dc=test"},
      // Every character RFC 4514 escapes, and those at a value's ends.
      {"CN=a,b+c\"d<e>f;g", "cn=a\\,b\\+c\\\"d\\<e\\>f\\;g,dc=riviz,dc=test"},
      {"CN=#hash", "cn=\\#hash,dc=riviz,dc=test"},
      {"CN=mid#dle", "cn=mid#dle,dc=riviz,dc=test"},
      {"CN=Jos\xC3\xA9", "cn=Jos\xC3\xA9,dc=riviz,dc=test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    auto ldap = LdapDnOfFullName(c.client, kBase);
    ASSERT_TRUE(ldap.ok()) << ldap.status().detail();
    EXPECT_EQ(*ldap, c.ldap);
    auto client = ClientDnOf(c.ldap, kBase);
    ASSERT_TRUE(client.ok()) << client.status().detail();
    EXPECT_EQ(*client, c.client);
  }
}

TEST(LdapNamesTest, LdapNamesAsServersWriteThemReadAsTheClientsNames) {
  struct Case {
    const char* ldap;
    const char* client;
  };
  const Case cases[] = {
      // Case, blanks around separators, hex escapes, quotes and ";" as older writers use them.
      {"CN=Pat , OU=Unit,DC=Riviz, DC=TEST", "CN=Pat.OU=Unit"},
      {"cn=Jos\\C3\\A9,dc=riviz,dc=test", "CN=Jos\xC3\xA9"},
      {"cn=\\20lead is escaped\\20,dc=riviz,dc=test", ""},  // blanks at the ends: refused below
      {"cn=\"a,b\",dc=riviz,dc=test", "CN=a,b"},
      {"cn=Pat;dc=riviz;dc=test", "CN=Pat"},
      {"cn=a\\2Cb,dc=riviz,dc=test", "CN=a,b"},
      {"dc=riviz,dc=test", "[Root]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ldap);
    auto client = ClientDnOf(c.ldap, kBase);
    if (*c.client == '\0') {
      ASSERT_FALSE(client.ok());
      continue;
    }
    ASSERT_TRUE(client.ok()) << client.status().detail();
    EXPECT_EQ(*client, c.client);
  }
}

TEST(LdapNamesTest, NamesWithoutAFormOnTheOtherSideAreRefusedWithTheirReason) {
  struct Case {
    const char* ldap;
    const char* reason;
  };
  // A dotted name has no escapes: what it cannot hold is refused, never cut or changed.
  const Case from_ldap[] = {
      {"cn=a+sn=b,dc=riviz,dc=test", "multi-valued"},
      {"cn=v1.2,dc=riviz,dc=test", "'.'"},
      {"cn=a\\=b,dc=riviz,dc=test", "'='"},
      {"cn=a\\\\b,dc=riviz,dc=test", "'\\'"},
      {"cn=\\20Pat,dc=riviz,dc=test", "blanks"},
      {"cn=Pat\\20,dc=riviz,dc=test", "blanks"},
      {"cn=#04024869,dc=riviz,dc=test", "BER"},
      {"cn=a\\0Ab,dc=riviz,dc=test", "control character"},
      {"cn=Pat,dc=other,dc=test", "outside the tree's base"},
      {"cn=Pat", "outside the tree's base"},
      // The base's text at the end, after an escaped comma: no name below the base.
      {"cn=Pat\\,dc=riviz,dc=test", "outside the tree's base"},
      {"cn=Pat,,dc=riviz,dc=test", "without '='"},
      {"cn=\"open,dc=riviz,dc=test", "unterminated"},
      {"1cn=Pat,dc=riviz,dc=test", "invalid attribute type"},
      {"2.5.4.3=Pat,dc=riviz,dc=test", "only an OID"},
  };
  for (const Case& c : from_ldap) {
    SCOPED_TRACE(c.ldap);
    auto client = ClientDnOf(c.ldap, kBase);
    ASSERT_FALSE(client.ok()) << *client;
    EXPECT_EQ(client.status().code(), KR_ERR_ILLEGAL_NAME);
    EXPECT_NE(client.status().detail().find(c.reason), std::string::npos)
        << client.status().detail();
  }
  for (const char* client : {"CN=a=b.O=Org", "CN=a\\.b", "Full Name=Pat.O=Org", "CN=.O=Org"}) {
    SCOPED_TRACE(client);
    auto ldap = LdapDnOfFullName(client, kBase);
    ASSERT_FALSE(ldap.ok()) << *ldap;
    EXPECT_EQ(ldap.status().code(), KR_ERR_ILLEGAL_NAME);
  }
}

TEST(LdapNamesTest, NamesCountFromTheContextsNameContext) {
  Context ctx;
  ctx.name_context = "OU=Unit.O=Org";
  auto pat = LdapDnOf(ctx, "CN=Pat", kBase);
  ASSERT_TRUE(pat.ok()) << pat.status().detail();
  EXPECT_EQ(*pat, "cn=Pat,ou=Unit,o=Org,dc=riviz,dc=test");
  // An empty name is the name context itself, as sessions resolve it.
  auto context = LdapDnOf(ctx, "", kBase);
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(*context, "ou=Unit,o=Org,dc=riviz,dc=test");

  ctx.name_context = "[Root]";
  auto root = LdapDnOf(ctx, "[Root]", kBase);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(*root, kBase);
  // An empty base is the root DSE's naming: the tree's names are whole LDAP names.
  auto whole = LdapDnOf(ctx, "CN=Pat.O=Org", "");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, "cn=Pat,o=Org");
  auto back = ClientDnOf("cn=Pat,o=Org", "");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, "CN=Pat.O=Org");
  // A name made long by its name context is refused as too long, not cut.
  const std::string part = "OU=" + std::string(200, 'u');
  ctx.name_context = part + "." + part + "." + part + "." + part;
  ASSERT_TRUE(LdapDnOf(ctx, "CN=p", kBase).ok());
  auto long_name = LdapDnOf(ctx, "CN=" + std::string(250, 'p'), kBase);
  ASSERT_FALSE(long_name.ok());
  EXPECT_EQ(long_name.status().code(), KR_ERR_ILLEGAL_NAME);
}

TEST(LdapNamesTest, OneNameAskedAgainUnderAnotherContextOrBaseTakesThatOne) {
  // The same name and LDAP name asked in turn, as one step of a host asks them, against a
  // change of name context or base between the asks.
  Context ctx;
  const std::string_view other_base = "dc=other,dc=test";
  struct Ask {
    const char* name_context;
    std::string_view base;
    const char* ldap;
  };
  const Ask asks[] = {
      {"OU=Unit.O=Org", kBase, "cn=Pat,ou=Unit,o=Org,dc=riviz,dc=test"},
      {"OU=Unit.O=Org", kBase, "cn=Pat,ou=Unit,o=Org,dc=riviz,dc=test"},
      {"O=Org", kBase, "cn=Pat,o=Org,dc=riviz,dc=test"},
      {"O=Org", other_base, "cn=Pat,o=Org,dc=other,dc=test"},
      {"OU=Unit.O=Org", kBase, "cn=Pat,ou=Unit,o=Org,dc=riviz,dc=test"},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(std::string(a.name_context) + " under " + std::string(a.base));
    ctx.name_context = a.name_context;
    auto ldap = LdapDnOf(ctx, "CN=Pat", a.base);
    ASSERT_TRUE(ldap.ok()) << ldap.status().detail();
    EXPECT_EQ(*ldap, a.ldap);
    auto client = ClientDnOf(a.ldap, a.base);
    ASSERT_TRUE(client.ok()) << client.status().detail();
    EXPECT_EQ(*client, "CN=Pat." + std::string(a.name_context));
    // Under the other base the same LDAP name is outside the tree.
    const std::string_view wrong = a.base == kBase ? other_base : kBase;
    EXPECT_EQ(ClientDnOf(a.ldap, wrong).status().code(), KR_ERR_ILLEGAL_NAME);
  }
}

TEST(LdapNamesTest, RelativeNamesEachWay) {
  auto ldap = LdapRdnOf("Surname = Lee");
  ASSERT_TRUE(ldap.ok()) << ldap.status().detail();
  EXPECT_EQ(*ldap, "sn=Lee");
  auto escaped = LdapRdnOf("CN=a,b");
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(*escaped, "cn=a\\,b");
  auto client = ClientRdnOf("uniqueMember=x");
  ASSERT_TRUE(client.ok());
  // On an LDAP tree field types and attribute types go one for one: uniqueMember is not Member.
  EXPECT_EQ(*client, "uniqueMember=x");
  EXPECT_FALSE(ClientRdnOf("cn=a,ou=b").ok());
  EXPECT_FALSE(ClientRdnOf("cn=a+sn=b").ok());
  EXPECT_FALSE(LdapRdnOf("CN=a.OU=b").ok());
}

}  // namespace
}  // namespace dircli
