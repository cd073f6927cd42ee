// Searches by a case-ignore field's value or prefix read the value keys: exactly the matches, in container order, and the same while a bulk load leaves the key index out.
#include <tuple>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

using T = std::tuple<uint32_t, std::string, uint32_t>;
const T kEnd{KR_FTOK_END, "", 0}, kOr{KR_FTOK_OR, "", 0}, kAnd{KR_FTOK_AND, "", 0},
    kEquals{KR_FTOK_EQUALS, "", 0};
T Field(const std::string& f) { return {KR_FTOK_FIELD, f, KR_SYN_CI_STRING}; }
T Value(const std::string& v, uint32_t syntax = KR_SYN_CI_STRING) {
  return {KR_FTOK_VALUE, v, syntax};
}
T Rdn() { return {KR_FTOK_RDN, "", 0}; }
T Pattern(const std::string& p) { return {KR_FTOK_FIELD, p, KR_SYN_CI_STRING}; }
std::vector<T> Cn(const std::string& value) { return {Field("CN"), kEquals, Value(value)}; }

using Names = std::vector<std::string>;

class ValueKeyTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Common names with blanks around them and in any case, spread over nested units; the
    // relative names are not the common names, so only the field can match.
    ASSERT_EQ(Add("OU=East.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(Add("OU=Inner.OU=East.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(Add("OU=West.O=Acme", "Organizational Unit"), KR_OK);
    const std::pair<const char*, const char*> users[] = {
        {"CN=u1.OU=East.O=Acme", "Abe"},          {"CN=u2.OU=East.O=Acme", " Abby"},
        {"CN=u3.OU=East.O=Acme", "ABC  "},        {"CN=u4.OU=Inner.OU=East.O=Acme", "abx"},
        {"CN=u5.OU=West.O=Acme", "Ab"},           {"CN=u6.OU=West.O=Acme", "Mab"},
        {"CN=u7.OU=West.O=Acme", "ab c"},         {"CN=u8.O=Acme", "Zed"},
        {"CN=u9.OU=Inner.OU=East.O=Acme", "ABE"}, {"CN=u0.OU=East.O=Acme", "Ac"},
    };
    for (auto [dn, cn] : users)
      ASSERT_EQ(Add(dn, "User", {{"Surname", {"Doe"}}, {"CN", {cn}}}), KR_OK);
    ASSERT_EQ(Add("CN=g1.OU=West.O=Acme", "Group", {{"CN", {"abba"}}}), KR_OK);
  }

  // Relative names (with their unit) found below base.
  Names Find(const std::vector<T>& tokens, const char* base = "O=Acme",
             uint32_t scope = KR_SCOPE_SUBTREE) {
    KrFilterHandle filter = 0;
    EXPECT_EQ(KrDSAllocFilter(&filter), KR_OK);
    for (auto& [token, value, syntax] : tokens) {
      EXPECT_EQ(KrDSAddFilterToken(filter, token, value.empty() ? nullptr : value.c_str(), syntax),
                KR_OK);
    }
    Buf filter_buffer(4096), out(4096);
    EXPECT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH_FILTER, filter_buffer), KR_OK);
    EXPECT_EQ(KrDSPutFilter(ctx(), filter_buffer, filter, 0), KR_OK);
    EXPECT_EQ(KrDSFreeFilter(filter, 0), KR_OK);
    Names found;
    int32_t iteration = -1;
    do {
      KrResult r =
          KrDSSearch(ctx(), base, scope, KR_INFO_NAMES, 0, 0, filter_buffer, &iteration, out);
      EXPECT_EQ(r, KR_OK);
      if (r != KR_OK) break;
      uint32_t count = 0;
      EXPECT_EQ(KrDSGetEntryCount(ctx(), out, &count), KR_OK);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        EXPECT_EQ(KrDSGetEntryName(ctx(), out, name, nullptr, nullptr), KR_OK);
        std::string dn(name);
        found.push_back(dn.substr(0, dn.find(".O=Acme")));
      }
    } while (iteration != -1);
    return found;
  }

  static std::vector<T> Join(std::vector<T> a, const T& op, const std::vector<T>& b) {
    a.push_back(op);
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  static std::vector<T> End(std::vector<T> a) {
    a.push_back(kEnd);
    return a;
  }

  // The cases answered alike through the key index and by reading containers.
  void ExpectMatches() {
    struct Case {
      const char* what;
      std::vector<T> tokens;
      Names found;
      const char* base = "O=Acme";
      uint32_t scope = KR_SCOPE_SUBTREE;
    } cases[] = {
        // clang-format off
        // Units breadth first in name order, each one's entries by relative name.
        {"prefix in any case", End(Cn("ab*")),
         {"CN=u1.OU=East", "CN=u3.OU=East", "CN=g1.OU=West", "CN=u5.OU=West", "CN=u7.OU=West",
          "CN=u4.OU=Inner.OU=East", "CN=u9.OU=Inner.OU=East"}},
        {"a blank in the fixed start", End(Cn("ab *")), {"CN=u7.OU=West"}},
        {"a leading blank matches only the text that has it", End(Cn(" ab*")), {"CN=u2.OU=East"}},
        {"a value without its blanks", End(Cn("abc")), {"CN=u3.OU=East"}},
        {"a value with blanks and in another case", End(Cn("  aBE ")), {"CN=u1.OU=East", "CN=u9.OU=Inner.OU=East"}},
        {"a pattern past the fixed start", End(Cn("a*e")), {"CN=u1.OU=East", "CN=u9.OU=Inner.OU=East"}},
        {"either of two", End(Join(Cn("zed"), kOr, Cn("ac*"))), {"CN=u8", "CN=u0.OU=East"}},
        {"with a layout", End(Join(Cn("ab*"), kAnd, {Field("Object Class"), kEquals, Value("Group", KR_SYN_CLASS_NAME)})),
         {"CN=g1.OU=West"}},
        {"or a name range", End(Join(Cn("zed"), kOr, {Rdn(), Pattern("CN=u5*")})), {"CN=u8", "CN=u5.OU=West"}},
        {"one level", End(Cn("ab*")), {"CN=u1.OU=East", "CN=u3.OU=East"}, "OU=East.O=Acme", KR_SCOPE_SUBORDINATES},
        {"below a unit", End(Cn("ab*")), {"CN=u1.OU=East", "CN=u3.OU=East", "CN=u4.OU=Inner.OU=East",
                                          "CN=u9.OU=Inner.OU=East"}, "OU=East.O=Acme"},
        {"nothing", End(Cn("q*")), {}},
    };
    // clang-format on
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Find(c.tokens, c.base, c.scope), c.found);
    }
  }
};

TEST_F(ValueKeyTest, FieldTermsFindExactlyTheMatches) {
  ExpectMatches();
  // Values written later are found by their new keys, and replaced ones by theirs no more.
  ASSERT_EQ(Modify("CN=u6.OU=West.O=Acme",
                   {{KR_CHANGE_REMOVE_VALUE, "CN", {"Mab"}}, {KR_CHANGE_ADD_VALUE, "CN", {"abz"}}}),
            KR_OK);
  ASSERT_EQ(Modify("CN=u1.OU=East.O=Acme",
                   {{KR_CHANGE_REMOVE_VALUE, "CN", {"Abe"}}, {KR_CHANGE_ADD_VALUE, "CN", {"Eba"}}}),
            KR_OK);
  EXPECT_EQ(Find(End(Cn("ab*")), "OU=West.O=Acme"),
            (Names{"CN=g1.OU=West", "CN=u5.OU=West", "CN=u6.OU=West", "CN=u7.OU=West"}));
  EXPECT_EQ(Find(End(Cn("abe")), "OU=East.O=Acme"), (Names{"CN=u9.OU=Inner.OU=East"}));
}

TEST_F(ValueKeyTest, WithoutTheKeyIndexContainersGiveTheSameMatches) {
  // As a bulk load of many entries leaves the tree while it runs: its lock keeps the index
  // from being made again on opening.
  auto lock = store::HoldBulkLoadLock(store_path_);
  ASSERT_TRUE(lock.ok());
  auto st = store::Store::Open(store_path_);
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE((*st)->db().Exec("DROP INDEX value_key").ok());
  ExpectMatches();
  ASSERT_TRUE((*st)->Begin(false).ok());
  auto present = (*st)->KeyIndexPresent();
  (*st)->Rollback();
  ASSERT_TRUE(present.ok());
  EXPECT_FALSE(*present);
}

}  // namespace
}  // namespace dircli::testing
