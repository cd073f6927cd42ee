// Searches that narrow by relative-name range or by layout give exactly what a full reading would, in name order.
#include <tuple>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

using T = std::tuple<uint32_t, std::string, uint32_t>;
// Runs filters over a subtree of some 300 generated users and compares the relative names found,
// order included, with a written list. A filter is a sequence of tokens closed by kEnd; Find hands
// them to the API, packs them into a buffer and collects the results part by part. SetUp adds a
// few entries beginning with K in mixed case, two groups and a nested unit, so that a name range,
// a layout and a combination of them each pick a different handful.
const T kEnd{KR_FTOK_END, "", 0}, kOr{KR_FTOK_OR, "", 0}, kAnd{KR_FTOK_AND, "", 0},
    kEquals{KR_FTOK_EQUALS, "", 0};
// Rdn and Layout say what the pattern in the token after them is matched against.
T Rdn() { return {KR_FTOK_RDN, "", 0}; }
T Layout() { return {KR_FTOK_BASE_LAYOUT, "", 0}; }
// Builds the same token as Field. Its position tells them apart: after Rdn or Layout the text is a
// pattern, elsewhere it names a field.
T Pattern(const std::string& p) { return {KR_FTOK_FIELD, p, KR_SYN_CI_STRING}; }
T Field(const std::string& f) { return {KR_FTOK_FIELD, f, KR_SYN_CI_STRING}; }
T Value(const std::string& v, uint32_t syntax = KR_SYN_CI_STRING) {
  return {KR_FTOK_VALUE, v, syntax};
}

class SearchPathsTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // A unit big enough that narrowing matters, a sub-unit whose own name falls outside the
    // ranges searched, and entries of several layouts whose names differ in case.
    ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
    // The container path is given from the top down, the reverse of a written name such as
    // OU=Sales.O=Acme.
    BulkUsers({"O=Acme", "OU=Sales"}, 300);
    ASSERT_EQ(AddUser("CN=Kim.OU=Sales.O=Acme", "Jones"), KR_OK);
    ASSERT_EQ(AddUser("CN=kate.OU=Sales.O=Acme", "Smith"), KR_OK);
    ASSERT_EQ(Add("CN=Karl.OU=Sales.O=Acme", "Group"), KR_OK);
    ASSERT_EQ(Add("OU=Zone.OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(AddUser("CN=Kurt.OU=Zone.OU=Sales.O=Acme", "Kay"), KR_OK);
    ASSERT_EQ(Add("CN=Crew.OU=Zone.OU=Sales.O=Acme", "Group"), KR_OK);
  }

  // Relative names found below O=Acme over the whole subtree.
  std::vector<std::string> Find(const std::vector<T>& tokens) {
    KrFilterHandle filter = 0;
    EXPECT_EQ(KrDSAllocFilter(&filter), KR_OK);
    for (auto& [token, value, syntax] : tokens) {
      // Tokens without text pass null, not an empty string.
      EXPECT_EQ(KrDSAddFilterToken(filter, token, value.empty() ? nullptr : value.c_str(), syntax),
                KR_OK);
    }
    Buf filter_buffer(4096), out(4096);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH_FILTER, filter_buffer), KR_OK);
    EXPECT_EQ(KrDSPutFilter(ctx(), filter_buffer, filter, 0), KR_OK);
    // The packed buffer carries the filter from here on, so the handle can go before the search
    // starts.
    EXPECT_EQ(KrDSFreeFilter(filter, 0), KR_OK);
    std::vector<std::string> found;
    int32_t iteration = -1;
    do {
      KrResult r = KrDSSearch(ctx(), "O=Acme", KR_SCOPE_SUBTREE, KR_INFO_NAMES, 0, 0, filter_buffer,
                              &iteration, out);
      EXPECT_EQ(r, KR_OK);
      // After a failure the iteration value might never become -1 and the buffer may hold nothing
      // to unpack.
      if (r != KR_OK) break;
      uint32_t count = 0;
      EXPECT_EQ(KrDSGetEntryCount(ctx(), out, &count), KR_OK);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        EXPECT_EQ(KrDSGetEntryName(ctx(), out, name, nullptr, nullptr), KR_OK);
        // Keeps what stands before the first dot: CN=Kurt.OU=Zone.OU=Sales.O=Acme becomes CN=Kurt.
        found.emplace_back(std::string(name).substr(0, std::string(name).find('.')));
      }
    } while (iteration != -1);
    return found;
  }
};

using Names = std::vector<std::string>;

// Siblings sort without regard to case, so kate falls between Karl and Kim, where byte order would
// put it last. Crew follows kate because it stands deeper, under OU=Zone. Karl matches both sides
// of "CN=Ka* or Group" but is listed once. A field the tree does not know makes its own term match
// nothing and leaves the rest of the filter working.
TEST_F(SearchPathsTest, NarrowedSearchesFindExactlyTheMatches) {
  struct Case {
    const char* what;
    std::vector<T> tokens;
    Names found;
  } cases[] = {
      // clang-format off
      {"name range, any case, into sub-units", {Rdn(), Pattern("cn=K*"), kEnd}, {"CN=Karl", "CN=kate", "CN=Kim", "CN=Kurt"}},
      {"name range and layout", {Rdn(), Pattern("CN=k*"), kAnd, Layout(), Pattern("User"), kEnd},
       {"CN=kate", "CN=Kim", "CN=Kurt"}},
      {"name pattern without a fixed field reads all", {Rdn(), Pattern("k?m"), kEnd}, {"CN=Kim"}},
      {"range or layout, each entry once in name order",
       {Rdn(), Pattern("CN=Ka*"), kOr, Layout(), Pattern("Group"), kEnd},
       {"CN=Karl", "CN=kate", "CN=Crew"}},
      {"two object classes",
       {Field("Object Class"), kEquals, Value("Group", KR_SYN_CLASS_NAME), kOr, Field("Object Class"), kEquals,
        Value("Organizational Unit", KR_SYN_CLASS_NAME), kEnd},
       {"OU=Sales", "CN=Karl", "OU=Zone", "CN=Crew"}},
      {"name range and a field value", {Rdn(), Pattern("CN=K*"), kAnd, Field("Surname"), kEquals, Value("jones"), kEnd},
       {"CN=Kim"}},
      {"a field the tree does not know", {Field("No Such Field"), kOr, Rdn(), Pattern("CN=Kurt"), kEnd}, {"CN=Kurt"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Find(c.tokens), c.found);
  }
}

TEST_F(SearchPathsTest, LayoutTermsCoverEntriesByTheirLayout) {
  // Users below O=Acme: the administrator, the bulk users (made without field values) and three.
  EXPECT_EQ(Find({Field("Object Class"), kEquals, Value("Person", KR_SYN_CLASS_NAME), kEnd}).size(),
            304u);
  // The star also matches an empty rest, so U29 itself comes before the ten names U290 to U299.
  EXPECT_EQ(Find({Layout(), Pattern("user"), kAnd, Rdn(), Pattern("CN=U29*"), kEnd}),
            (Names{"CN=U29", "CN=U290", "CN=U291", "CN=U292", "CN=U293", "CN=U294", "CN=U295",
                   "CN=U296", "CN=U297", "CN=U298", "CN=U299"}));
}

}  // namespace
}  // namespace dircli::testing
