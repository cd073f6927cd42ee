// Searches: one level or the subtree, filtered by layout, name pattern and field values, in parts.
#include <tuple>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

// Searches a tree of five entries below O=Acme and checks both the names found and the values
// returned with them. Search packs the filter tokens into one buffer, names the wanted field in
// another, and joins each entry's name and CN into one string, across as many parts as the result
// takes. Results unpack as entry, then field, then value. The calls take no index, so each
// announced count has to be used up before the next entry is read.
class SearchTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    ASSERT_EQ(Add("OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(Add("CN=Pat.OU=Sales.O=Acme", "User", {{"Surname", {"Smith"}}}), KR_OK);
    ASSERT_EQ(Add("CN=Kim.O=Acme", "User", {{"Surname", {"Jones"}}}), KR_OK);
    ASSERT_EQ(Add("CN=Staff.O=Acme", "Group"), KR_OK);
  }

  // Distinguished names found, with the common name of each (the request names "CN").
  std::vector<std::string> Search(uint32_t scope,
                                  std::vector<std::tuple<uint32_t, std::string, uint32_t>> tokens,
                                  uint32_t size = 4096) {
    KrFilterHandle filter = 0;
    EXPECT_EQ(KrDSAllocFilter(&filter), KR_OK);
    for (auto& [token, value, syntax] : tokens) {
      EXPECT_EQ(KrDSAddFilterToken(filter, token, value.empty() ? nullptr : value.c_str(), syntax),
                KR_OK);
    }
    // Only the result buffer follows size; filter and request keep their room, so a small size
    // tests splitting of results and nothing else.
    Buf filter_buffer(4096), request(4096), out(size);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH_FILTER, filter_buffer), KR_OK);
    EXPECT_EQ(KrDSPutFilter(ctx(), filter_buffer, filter, 0), KR_OK);
    // The filter was packed by the call above, so its handle is no longer needed for the search.
    EXPECT_EQ(KrDSFreeFilter(filter, 0), KR_OK);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH, request), KR_OK);
    EXPECT_EQ(KrDSPutFieldName(ctx(), request, "CN"), KR_OK);
    std::vector<std::string> found;
    int32_t iteration = -1;
    do {
      KrResult r = KrDSSearch(ctx(), "O=Acme", scope, KR_INFO_NAMES_VALUES, 0, request,
                              filter_buffer, &iteration, out);
      EXPECT_EQ(r, KR_OK);
      if (r != KR_OK) break;
      uint32_t count = 0;
      EXPECT_EQ(KrDSGetEntryCount(ctx(), out, &count), KR_OK);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES], field[KR_MAX_SCHEMA_NAME_BYTES];
        uint32_t fields = 0, values = 0, syntax = 0, bytes = 0;
        // fields says how many field blocks follow for this entry, and must be read through before
        // the next name.
        EXPECT_EQ(KrDSGetEntryName(ctx(), out, name, &fields, nullptr), KR_OK);
        std::string cn;
        for (uint32_t f = 0; f < fields; ++f) {
          EXPECT_EQ(KrDSGetFieldName(ctx(), out, field, &values, &syntax), KR_OK);
          for (uint32_t v = 0; v < values; ++v) {
            // Gives the size of the value that comes next without moving past it, so the block can
            // be made large enough first.
            EXPECT_EQ(KrDSComputeValueSize(ctx(), out, syntax, &bytes), KR_OK);
            std::string block(bytes, '\0');
            EXPECT_EQ(KrDSGetFieldValue(ctx(), out, syntax, block.data()), KR_OK);
            // Going through c_str() ends the text at its first zero byte, so a terminator counted
            // in bytes does not reach the comparison.
            cn = block.c_str();
          }
        }
        // An entry without a CN value keeps the slash with nothing after it, as in
        // OU=Sales.O=Acme/.
        found.push_back(std::string(name) + "/" + cn);
      }
    } while (iteration != -1);
    return found;
  }
};

// The expected lists never hold O=Acme: the base of the search is not part of its own result. That
// leaves Admin, Kim, Staff, Sales and Pat, the five counted at the end with a 200-byte buffer.
// Searching the class Person finds users because their layout is based on it, and " SMITH" matches
// Smith because case and the leading blank are ignored.
TEST_F(SearchTest, ScopesAndFilters) {
  using T = std::tuple<uint32_t, std::string, uint32_t>;
  const T end{KR_FTOK_END, "", 0}, equals{KR_FTOK_EQUALS, "", 0}, or_{KR_FTOK_OR, "", 0},
      and_{KR_FTOK_AND, "", 0};
  // Used as the left side of a comparison; the class to look for follows kEquals' counterpart
  // here, equals, as a value token.
  const T object_class{KR_FTOK_FIELD, "Object Class", KR_SYN_CLASS_NAME};
  struct Case {
    const char* what;
    uint32_t scope;
    std::vector<T> tokens;
    std::vector<std::string> found;
  } cases[] = {
      // clang-format off
      {"one level, everything", KR_SCOPE_SUBORDINATES, {end},
       {"CN=Admin.O=Acme/Admin", "CN=Kim.O=Acme/Kim", "CN=Staff.O=Acme/Staff", "OU=Sales.O=Acme/"}},
      {"subtree, users", KR_SCOPE_SUBTREE, {object_class, equals, {KR_FTOK_VALUE, "user", KR_SYN_CLASS_NAME}, end},
       {"CN=Admin.O=Acme/Admin", "CN=Kim.O=Acme/Kim", "CN=Pat.OU=Sales.O=Acme/Pat"}},
      {"based-on layouts match too", KR_SCOPE_SUBTREE, {object_class, equals, {KR_FTOK_VALUE, "Person", KR_SYN_CLASS_NAME}, end},
       {"CN=Admin.O=Acme/Admin", "CN=Kim.O=Acme/Kim", "CN=Pat.OU=Sales.O=Acme/Pat"}},
      {"groups or units", KR_SCOPE_SUBTREE,
       {object_class, equals, {KR_FTOK_VALUE, "Group", KR_SYN_CLASS_NAME}, or_, object_class, equals,
        {KR_FTOK_VALUE, "Organizational Unit", KR_SYN_CLASS_NAME}, end},
       {"CN=Staff.O=Acme/Staff", "OU=Sales.O=Acme/"}},
      {"name pattern and base layout", KR_SCOPE_SUBTREE,
       {{KR_FTOK_RDN, "", 0}, {KR_FTOK_FIELD, "k*", KR_SYN_DIST_NAME}, and_, {KR_FTOK_BASE_LAYOUT, "", 0},
        {KR_FTOK_FIELD, "User", KR_SYN_CLASS_NAME}, end},
       {"CN=Kim.O=Acme/Kim"}},
      {"field value, case ignored", KR_SCOPE_SUBTREE,
       {{KR_FTOK_FIELD, "Surname", KR_SYN_CI_STRING}, equals, {KR_FTOK_VALUE, " SMITH", KR_SYN_CI_STRING}, end},
       {"CN=Pat.OU=Sales.O=Acme/Pat"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Search(c.scope, c.tokens), c.found);
  }
  // Results come in parts when the buffer is small, each entry whole and once.
  EXPECT_EQ(Search(KR_SCOPE_SUBTREE, {end}, 200).size(), 5u);
}

// Adding a token checks only its kind, so an equals sign without operands is accepted at first and
// refused when the whole filter is packed. The unknown kind 99 is refused at once.
TEST_F(SearchTest, MalformedFiltersAreRefused) {
  KrFilterHandle filter = 0;
  ASSERT_EQ(KrDSAllocFilter(&filter), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_EQUALS, nullptr, 0), KR_OK);
  ASSERT_EQ(KrDSAddFilterToken(filter, KR_FTOK_END, nullptr, 0), KR_OK);
  Buf buffer(4096);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH_FILTER, buffer), KR_OK);
  EXPECT_EQ(KrDSPutFilter(ctx(), buffer, filter, 0), KR_ERR_INVALID_REQUEST);
  EXPECT_EQ(KrDSAddFilterToken(filter, 99, nullptr, 0), KR_ERR_INVALID_REQUEST);
  // A refused filter still belongs to the caller and has to be freed. The second free shows that
  // the handle is invalid afterwards.
  ASSERT_EQ(KrDSFreeFilter(filter, 0), KR_OK);
  EXPECT_EQ(KrDSFreeFilter(filter, 0), KR_ERR_INVALID_HANDLE);
}

}  // namespace
}  // namespace dircli::testing
