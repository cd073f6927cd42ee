// Tests of distinguished-name splitting (both the owning and the view form) and of name resolution's answers.
#include "dircli/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dircli/tree_fixture.h"

namespace dircli {
namespace {

// Checks how distinguished names are split into parts and how the directory answers names written
// in different ways. The splitting tests need no tree: they run DnParts and SplitDn on the same
// input and expect the same parts or the same refusal. The resolving tests create an entry and
// read it through KrDSReadEntryInfo, comparing the name that comes back. This helper copies the
// parts into strings so that they compare with plain lists.
std::vector<std::string> Texts(const DnParts& parts) {
  std::vector<std::string> out;
  for (size_t i = 0; i < parts.size(); ++i) out.emplace_back(parts[i]);
  return out;
}

TEST(DnPartsTest, SplitsLikeTheOwningFormAndRejectsMalformedNames) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // empty with ok false: KR_ERR_ILLEGAL_NAME
    bool ok;
  };
  // Well formed but for its length, which exceeds the limit by the three characters of "CN=". It
  // must outlive the table, which keeps a pointer into it.
  const std::string long_name = "CN=" + std::string(KR_MAX_DN_BYTES, 'x');
  const Case cases[] = {
      {"CN=Pat.OU=Unit.O=Org", {"CN=Pat", "OU=Unit", "O=Org"}, true},
      {"  CN = Pat . OU=Unit .O =  Org ", {"CN=Pat", "OU=Unit", "O=Org"}, true},
      {"CN=Pat.O=Org.[root]", {"CN=Pat", "O=Org"}, true},
      {"[Root]", {}, true},
      {"", {}, true},
      {"CN=Pat..O=Org", {}, false},
      {"CN=Pat.Org", {}, false},
      {"CN=a=b", {}, false},
      {"CN=\\x", {}, false},
      {"[Root].O=Org", {}, false},
      {long_name.c_str(), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DnParts parts;
    Status parsed = parts.Parse(c.name);
    auto owning = SplitDn(c.name);
    ASSERT_EQ(parsed.ok(), c.ok);
    ASSERT_EQ(owning.ok(), c.ok);
    // A refusal leaves no parts at all, even where the leading ones were good, as in
    // "CN=Pat..O=Org".
    if (!c.ok) {
      EXPECT_TRUE(parsed.Is(KR_ERR_ILLEGAL_NAME));
      EXPECT_TRUE(parts.empty());
      continue;
    }
    EXPECT_EQ(Texts(parts), c.parts);
    // Must hold before the loop below indexes the owning form.
    ASSERT_EQ(owning->size(), c.parts.size());
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ((*owning)[i].text, c.parts[i]);
      // Blanks around the field and the value are gone from both: " CN = Pat " gives "CN" and
      // "Pat".
      EXPECT_EQ((*owning)[i].field + "=" + (*owning)[i].value, c.parts[i]);
    }
  }
}

TEST(DnPartsTest, ReparsingReplacesEarlierParts) {
  DnParts parts;
  ASSERT_TRUE(parts.Parse("CN = A.O = B").ok());
  // The second name has fewer parts than the first, so a leftover "O=B" would show.
  ASSERT_TRUE(parts.Parse("CN=C").ok());
  EXPECT_EQ(Texts(parts), std::vector<std::string>{"CN=C"});
}

class ResolveTest : public testing::TreeFixture {};

TEST_F(ResolveTest, AnswersTheNameAsCreatedWhateverItsCaseAndBlanks) {
  ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
  const char* names[] = {"OU=Sales.O=Acme", "ou=SALES.o=acme", " OU = Sales . O=Acme . [Root]"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Cleared for each name, so an answer from the round before cannot pass for this one.
    char out[KR_MAX_DN_BYTES] = {};
    KrEntryInfo info{};
    ASSERT_EQ(KrDSReadEntryInfo(ctx(), name, out, &info), KR_OK);
    EXPECT_STREQ(out, "OU=Sales.O=Acme");
    EXPECT_STREQ(info.baseLayout, "Organizational Unit");
  }
  char out[KR_MAX_DN_BYTES];
  EXPECT_EQ(KrDSReadEntryInfo(ctx(), "OU=Nobody.O=Acme", out, nullptr), KR_ERR_ENTRY_NOT_FOUND);
  // A missing parent answers just like a missing leaf, while a malformed name gets an error of its
  // own.
  EXPECT_EQ(KrDSReadEntryInfo(ctx(), "OU=Sales.O=Nowhere", out, nullptr), KR_ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(KrDSReadEntryInfo(ctx(), "OU=Sales..O=Acme", out, nullptr), KR_ERR_ILLEGAL_NAME);
}

TEST_F(ResolveTest, CountsFromTheNameContext) {
  ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
  KrContextHandle c = Ctx();
  // The context itself is given in another case and with blanks; "ou=sales" is then looked up
  // beneath it, and the answer is the full name as created.
  ASSERT_EQ(KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "o = ACME"), KR_OK);
  char out[KR_MAX_DN_BYTES];
  ASSERT_EQ(KrDSReadEntryInfo(c, "ou=sales", out, nullptr), KR_OK);
  EXPECT_STREQ(out, "OU=Sales.O=Acme");
}

}  // namespace
}  // namespace dircli
