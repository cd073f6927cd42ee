// Tests of the LDAP filter compiler: the text for groups of tests, escaping of hostile values, and folding of always/never.
#include "dircli/ldap/ldap_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dircli::ldap {
namespace {

using Kind = FilterTest::Kind;

// Checks the text CompileFilter makes from groups of tests, and that it refuses malformed
// attribute names. The helpers here each build one FilterTest, and the tables combine them into
// groups: tests within a group are joined by and, the groups themselves by or. Constant tests are
// folded away, so the expected text holds only what still affects the match.
FilterTest Eq(std::string attribute, std::string value) {
  return {Kind::kEquals, std::move(attribute), std::move(value), {}};
}
FilterTest Like(std::string attribute, std::string pattern) {
  return {Kind::kPattern, std::move(attribute), std::move(pattern), {}};
}
FilterTest Has(std::string attribute) { return {Kind::kPresent, std::move(attribute), {}, {}}; }
// An empty list is allowed and can never match, which is how the table below gets a test that
// fails its whole group.
FilterTest AnyOf(std::vector<FilterTest> tests) { return {Kind::kAnyOf, {}, {}, std::move(tests)}; }
// A default-constructed FilterTest is the test that always holds.
FilterTest Always() { return {}; }

TEST(LdapFilterTest, CompilesGroupsWithEveryValueEscaped) {
  struct Case {
    const char* what;
    FilterGroups groups;
    std::string text;
  };
  // The length is passed because the constructor that takes only a pointer would stop at the NUL
  // and keep just the first letter.
  const std::string nul_value("a\0b", 3);
  // Escapes are a backslash and two hex digits, so the star, closing and opening parentheses of
  // the hostile uid become 2a, 29 and 28 and stay inside the value. In folding, an always-true
  // test vanishes from an and but decides an or, and a never-true one does the reverse. Hence an
  // empty group matches everything, while an empty list of groups matches nothing.
  const Case cases[] = {
      {"one value", {{Eq("cn", "Pat")}}, "(cn=Pat)"},
      {"a value that tries to widen the filter",
       {{Eq("uid", "*)(uid=*")}},
       "(uid=\\2a\\29\\28uid=\\2a)"},
      {"backslash, parentheses and NUL",
       {{Eq("cn", "\\()" + nul_value)}},
       "(cn=\\5c\\28\\29a\\00b)"},
      {"bytes outside printable ASCII", {{Eq("cn", "J\xc3\xb6rg\n")}}, "(cn=J\\c3\\b6rg\\0a)"},
      {"a pattern keeps its stars and escapes the rest",
       {{Like("cn", "a(*)b*\\")}},
       "(cn=a\\28*\\29b*\\5c)"},
      {"runs of stars are one", {{Like("cn", "**a***b**")}}, "(cn=*a*b*)"},
      {"a pattern of stars is presence", {{Like("cn", "***")}}, "(cn=*)"},
      {"a pattern without stars is an equality", {{Like("cn", "Pat")}}, "(cn=Pat)"},
      {"presence", {{Has("mail")}}, "(mail=*)"},
      {"and binds the tests of a group",
       {{Eq("sn", "Smith"), Like("cn", "P*")}},
       "(&(sn=Smith)(cn=P*))"},
      {"or joins the groups",
       {{Eq("sn", "Smith")}, {Eq("sn", "Jones"), Has("mail")}},
       "(|(sn=Smith)(&(sn=Jones)(mail=*)))"},
      {"any of several",
       {{AnyOf({Eq("objectClass", "person"), Eq("objectClass", "device")})}},
       "(|(objectClass=person)(objectClass=device))"},
      {"any of one",
       {{AnyOf({Eq("objectClass", "person")}), Has("cn")}},
       "(&(objectClass=person)(cn=*))"},
      {"always drops out of its group", {{Always(), Eq("cn", "Pat")}}, "(cn=Pat)"},
      {"a group of nothing matches everything", {{Eq("cn", "Pat")}, {}}, "(objectClass=*)"},
      {"any of an always is always", {{AnyOf({Eq("cn", "a"), Always()})}}, "(objectClass=*)"},
      {"any of nothing fails its group",
       {{AnyOf({}), Eq("cn", "Pat")}, {Eq("sn", "Smith")}},
       "(sn=Smith)"},
      {"no group matches nothing", {}, "(!(objectClass=*))"},
      {"every group failing matches nothing", {{AnyOf({})}}, "(!(objectClass=*))"},
      {"options and numeric OIDs",
       {{Has("userCertificate;binary"), Eq("2.5.4.3", "x")}},
       "(&(userCertificate;binary=*)(2.5.4.3=x))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto text = CompileFilter(c.groups);
    ASSERT_TRUE(text.ok()) << text.status().detail();
    EXPECT_EQ(*text, c.text);
  }
}

// Attribute names go into the filter unescaped, as the options and OID row above shows, so a name
// that could close the parenthesis must be an error. The list also covers broken numeric OIDs such
// as 1..2, empty options such as cn;, and names with a bad first character.
TEST(LdapFilterTest, RefusesWhatIsNoAttributeDescription) {
  for (const char* attribute :
       {"", "cn)(uid=*", "cn=x", "c n", "1..2", "2.5.", "-cn", "cn;", "cn;a;", "cn*", "3cn"}) {
    SCOPED_TRACE(attribute);
    auto text = CompileFilter({{Eq(attribute, "x")}});
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.status().code(), KR_ERR_INVALID_REQUEST);
  }
}

}  // namespace
}  // namespace dircli::ldap
