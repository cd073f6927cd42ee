// Searches of an LDAP tree through the C API: filter tokens as the store reads them, hostile values matched literally, the client's own checks, and results over small buffers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/dircli/ldap_tree_fixture.h"

namespace dircli::testing {
namespace {

using Tokens = std::vector<std::tuple<uint32_t, std::string, uint32_t>>;

// SearchAll builds the filter, makes the calls and gathers the entries; Found reduces the result
// to a set of names, so the order in which the server answers does not matter there.
class LdapSearchTest : public LdapTreeFixture<0> {
 protected:
  // Every entry a search finds, call after call; fields as the request names them.
  std::vector<ReadEntry> SearchAll(KrContextHandle c, const char* base, uint32_t scope,
                                   const Tokens& tokens, uint32_t info_type = KR_INFO_NAMES,
                                   uint32_t all = 0, std::vector<const char*> fields = {},
                                   uint32_t size = 65536, int* calls = nullptr) {
    LdapBuf filter_buffer(4096), request(4096), out(size);
    // Without tokens no filter is built and a 0 handle goes to the search. Otherwise the filter
    // lives only until it has been put into filter_buffer: it is freed before the search, which is
    // handed the buffer alone.
    if (!tokens.empty()) {
      KrFilterHandle filter = 0;
      EXPECT_EQ(KrDSAllocFilter(&filter), KR_OK);
      for (const auto& [token, value, syntax] : tokens) {
        // Operators carry no value and are passed as null.
        EXPECT_EQ(
            KrDSAddFilterToken(filter, token, value.empty() ? nullptr : value.c_str(), syntax),
            KR_OK);
      }
      EXPECT_EQ(KrDSInitBuffer(c, KR_OP_SEARCH_FILTER, filter_buffer), KR_OK);
      EXPECT_EQ(KrDSPutFilter(c, filter_buffer, filter, 0), KR_OK);
      EXPECT_EQ(KrDSFreeFilter(filter, 0), KR_OK);
    }
    EXPECT_EQ(KrDSInitBuffer(c, KR_OP_SEARCH, request), KR_OK);
    for (const char* f : fields) EXPECT_EQ(KrDSPutFieldName(c, request, f), KR_OK);
    std::vector<ReadEntry> found;
    // The value -1 both starts a search and marks its end, so the loop tests it after the call and
    // not before. Between calls the variable is handed back as the last call left it.
    int32_t iteration = -1;
    int made = 0;
    do {
      KrResult r = KrDSSearch(c, base, scope, info_type, all, request,
                              tokens.empty() ? 0 : KrBufferHandle(filter_buffer), &iteration, out);
      EXPECT_EQ(r, KR_OK) << Detail(c);
      // Leaves the loop whatever iteration holds, so an error cannot repeat without end.
      if (r != KR_OK) break;
      ++made;
      // Entries are taken out before the next call fills the same buffer again.
      for (ReadEntry& e : Entries(c, out)) found.push_back(std::move(e));
    } while (iteration != -1);
    if (calls) *calls = made;
    return found;
  }

  std::set<std::string> Found(const Tokens& tokens, const char* base = "[Root]",
                              uint32_t scope = KR_SCOPE_SUBTREE) {
    std::set<std::string> names;
    for (const ReadEntry& e : SearchAll(Ctx(), base, scope, tokens)) names.insert(e.name);
    return names;
  }
};

constexpr uint32_t kText = KR_SYN_CI_STRING;
const std::tuple<uint32_t, std::string, uint32_t> kEnd{KR_FTOK_END, "", 0};
const std::tuple<uint32_t, std::string, uint32_t> kAnd{KR_FTOK_AND, "", 0};
const std::tuple<uint32_t, std::string, uint32_t> kOr{KR_FTOK_OR, "", 0};
const std::tuple<uint32_t, std::string, uint32_t> kEquals{KR_FTOK_EQUALS, "", 0};

// Also carries patterns and layout names: after KR_FTOK_RDN or KR_FTOK_BASE_LAYOUT the text is
// what to match, not a field.
std::tuple<uint32_t, std::string, uint32_t> Field(std::string name) {
  return {KR_FTOK_FIELD, std::move(name), kText};
}
std::tuple<uint32_t, std::string, uint32_t> Value(std::string text, uint32_t syntax = kText) {
  return {KR_FTOK_VALUE, std::move(text), syntax};
}

TEST_F(LdapSearchTest, TokensFindWhatTheyFindInTheStore) {
  // pete is named by UniqueID but has the CN "Pat Other", which lets the rows tell a name from an
  // attribute: CN=Pat* as a relative name finds pat alone, while ?at* on the field CN finds both.
  const std::string pat = "CN=Pat Smith.OU=People", pete = "UniqueID=pete.OU=People",
                    kim = "CN=Kim.OU=People", hostile = "CN=Hostile.OU=People",
                    staff = "CN=Staff.OU=Groups";
  struct Row {
    const char* what;
    Tokens tokens;
    std::set<std::string> found;
  };
  // Some rows are best read against one another. The base layout Person gives kim and hostile; the
  // object class person adds pat and pete, whose layouts are based on it. With "or", the first set
  // is joined by pat through Given Name. The pattern p* looks at the value of the relative name
  // without regard to case, and so takes in OU=People. Each token list ends with kEnd.
  const Row kRows[] = {
      {"a value", {Field("Surname"), kEquals, Value("smith"), kEnd}, {pat, pete}},
      {"a value that tries to widen the filter matches itself only",
       {Field("Surname"), kEquals, Value("*)(uid=*"), kEnd},
       {hostile}},
      {"parentheses and a backslash",
       {Field("Description"), kEquals, Value("a(b)\\c"), kEnd},
       {hostile}},
      {"and",
       {Field("Surname"), kEquals, Value("Smith"), kAnd, Field("Given Name"), kEquals, Value("Pat"),
        kEnd},
       {pat}},
      {"presence", {Field("Given Name"), kEnd}, {pat}},
      {"a relative name's pattern, not the naming attribute's other holders",
       {{KR_FTOK_RDN, "", 0}, Field("CN=Pat*"), kEnd},
       {pat}},
      {"a relative name's value pattern",
       {{KR_FTOK_RDN, "", 0}, Field("p*"), kEnd},
       {pat, pete, "OU=People"}},
      {"a relative name", {{KR_FTOK_RDN, "", 0}, kEquals, Value("CN=Kim"), kEnd}, {kim}},
      {"a base layout, not the layouts based on it",
       {{KR_FTOK_BASE_LAYOUT, "", 0}, Field("Person"), kEnd},
       {kim, hostile}},
      {"what the client checks, beside what the server checks",
       {{KR_FTOK_BASE_LAYOUT, "", 0},
        Field("Person"),
        kOr,
        Field("Given Name"),
        kEquals,
        Value("Pat"),
        kEnd},
       {kim, hostile, pat}},
      {"one character of a pattern", {Field("CN"), kEquals, Value("?at*"), kEnd}, {pat, pete}},
      {"a layout as an object class",
       {Field("Object Class"), kEquals, Value("Group", KR_SYN_CLASS_NAME), kEnd},
       {staff}},
      {"a layout and those based on it, as the store's class chains",
       {Field("Object Class"), kEquals, Value("person", KR_SYN_CLASS_NAME), kEnd},
       {pat, pete, kim, hostile}},
      {"a class's own name",
       {Field("Object Class"), kEquals, Value("groupOfNames", KR_SYN_CLASS_NAME), kEnd},
       {staff}},
      {"a name as a value",
       {Field("Member"), kEquals, Value("CN=Kim.OU=People", KR_SYN_DIST_NAME), kEnd},
       {staff}},
      {"a name of no entry",
       {Field("Member"), kEquals, Value("CN=Nobody", KR_SYN_DIST_NAME), kEnd},
       {}},
      {"a field the tree does not know", {Field("Nope"), kEnd}, {}},
      {"a value of another syntax",
       {Field("Surname"), kEquals, Value("x", KR_SYN_DIST_NAME), kEnd},
       {}},
  };
  // An unknown field, a syntax that does not fit and a name of no entry must give an empty result
  // with KR_OK, since SearchAll expects that code from each call.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Found(row.tokens), row.found);
  }
}

TEST_F(LdapSearchTest, TheScopeIsTheBasesSubordinatesOrSubtreeWithoutTheBase) {
  EXPECT_EQ(Found({}, "[Root]", KR_SCOPE_SUBORDINATES),
            (std::set<std::string>{"OU=People", "OU=Groups", "OU=Big"}));
  // The pattern * asks for the presence of some field, so the filter keeps the whole subtree; the
  // base itself is not among the nine.
  std::set<std::string> subtree = Found({Field("*"), kEnd});
  EXPECT_EQ(subtree.size(), 9u);
  EXPECT_EQ(subtree.count("[Root]"), 0u);
  EXPECT_EQ(Found({}, "OU=Groups", KR_SCOPE_SUBTREE), std::set<std::string>{"CN=Staff.OU=Groups"});
  KrContextHandle c = Ctx();
  // Called directly, because SearchAll expects KR_OK.
  LdapBuf out(4096);
  int32_t iteration = -1;
  EXPECT_EQ(KrDSSearch(c, "OU=Nowhere", KR_SCOPE_SUBTREE, KR_INFO_NAMES, 0, 0, 0, &iteration, out),
            KR_ERR_ENTRY_NOT_FOUND);
}

TEST_F(LdapSearchTest, EntriesComeWholeWithTheirFieldsOverSmallBuffers) {
  KrContextHandle c = Ctx();
  // Given Name and CN come back in the order of the request. pete has no Given Name, and the field
  // is then left out, not returned without values.
  std::vector<ReadEntry> named = SearchAll(c, "OU=People", KR_SCOPE_SUBORDINATES,
                                           {Field("Surname"), kEquals, Value("Smith"), kEnd},
                                           KR_INFO_NAMES_VALUES, 0, {"Given Name", "CN"});
  ASSERT_EQ(named.size(), 2u);
  for (const ReadEntry& e : named) {
    SCOPED_TRACE(e.name);
    if (e.name == "CN=Pat Smith.OU=People") {
      EXPECT_STREQ(e.info.baseLayout, "User");
      EXPECT_EQ(e.fields, (std::vector<ReadField>{{"Given Name", kText, {"Pat"}},
                                                  {"CN", kText, {"Pat Smith"}}}));
    } else {
      EXPECT_EQ(e.fields, (std::vector<ReadField>{{"CN", kText, {"Pat Other"}}}));
    }
  }

  // Every field of every entry, in buffers that hold one or two entries: the same entries.
  const std::vector<ReadEntry> whole =
      SearchAll(c, "[Root]", KR_SCOPE_SUBTREE, {}, KR_INFO_NAMES_VALUES, 1);
  int calls = 0;
  const std::vector<ReadEntry> parts =
      SearchAll(c, "[Root]", KR_SCOPE_SUBTREE, {}, KR_INFO_NAMES_VALUES, 1, {}, 600, &calls);
  // Guards the indexing below. Entries are compared by position, so splitting the result must keep
  // their order too.
  ASSERT_EQ(parts.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(whole[i].name);
    EXPECT_EQ(parts[i].name, whole[i].name);
    EXPECT_EQ(parts[i].fields, whole[i].fields);
  }
  // The subtree has nine entries, and at two to a buffer that takes five calls: 2+2+2+2+1.
  EXPECT_GE(calls, 5);

  // A buffer of 24 bytes cannot hold even one entry. That is an error and not an empty result,
  // which a caller looping until -1 could ask for without end. iteration stays -1, so the search
  // can be started afresh with a larger buffer.
  LdapBuf tiny(24);
  int32_t iteration = -1;
  EXPECT_EQ(KrDSSearch(c, "[Root]", KR_SCOPE_SUBTREE, KR_INFO_NAMES, 0, 0, 0, &iteration, tiny),
            KR_ERR_RESULT_TOO_SMALL);
  EXPECT_EQ(iteration, -1);
}

}  // namespace
}  // namespace dircli::testing
