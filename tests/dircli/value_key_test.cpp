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

TEST_F(ValueKeyTest, ASearchInPartsSeesWhatCommittedBetweenThem) {
  // A result buffer that holds one entry a part, the "CN" values with each.
  KrFilterHandle filter = 0;
  ASSERT_EQ(KrDSAllocFilter(&filter), KR_OK);
  for (auto& [token, value, syntax] : End(Cn("ab*"))) {
    ASSERT_EQ(KrDSAddFilterToken(filter, token, value.empty() ? nullptr : value.c_str(), syntax),
              KR_OK);
  }
  Buf filter_buffer(4096), request(4096), out(160);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH_FILTER, filter_buffer), KR_OK);
  ASSERT_EQ(KrDSPutFilter(ctx(), filter_buffer, filter, 0), KR_OK);
  ASSERT_EQ(KrDSFreeFilter(filter, 0), KR_OK);
  ASSERT_EQ(KrDSInitBuffer(ctx(), KR_OP_SEARCH, request), KR_OK);
  ASSERT_EQ(KrDSPutFieldName(ctx(), request, "CN"), KR_OK);
  Names found;
  int32_t iteration = -1;
  int parts = 0;
  do {
    ASSERT_EQ(KrDSSearch(ctx(), "O=Acme", KR_SCOPE_SUBTREE, KR_INFO_NAMES_VALUES, 0, request,
                         filter_buffer, &iteration, out),
              KR_OK);
    uint32_t count = 0;
    ASSERT_EQ(KrDSGetEntryCount(ctx(), out, &count), KR_OK);
    for (uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_DN_BYTES];
      uint32_t fields = 0;
      ASSERT_EQ(KrDSGetEntryName(ctx(), out, name, &fields, nullptr), KR_OK);
      std::string dn(name);
      std::string entry = dn.substr(0, dn.find(".O=Acme"));
      for (uint32_t f = 0; f < fields; ++f) {
        char field[KR_MAX_SCHEMA_NAME_BYTES];
        uint32_t values = 0, syntax = 0;
        ASSERT_EQ(KrDSGetFieldName(ctx(), out, field, &values, &syntax), KR_OK);
        for (uint32_t v = 0; v < values; ++v) {
          uint32_t size = 0;
          ASSERT_EQ(KrDSComputeValueSize(ctx(), out, syntax, &size), KR_OK);
          std::string value(size, '\0');
          ASSERT_EQ(KrDSGetFieldValue(ctx(), out, syntax, value.data()), KR_OK);
          entry += " " + std::string(value.c_str());
        }
      }
      found.push_back(entry);
    }
    if (++parts == 1) {
      // After the first part: one match gets a new common name, one goes, one no longer
      // matches; the parts still to come show the tree as it is now.
      ASSERT_EQ(Modify("CN=u9.OU=Inner.OU=East.O=Acme", {{KR_CHANGE_REMOVE_VALUE, "CN", {"ABE"}},
                                                         {KR_CHANGE_ADD_VALUE, "CN", {"Abel"}}}),
                KR_OK);
      ASSERT_EQ(KrDSRemoveEntry(ctx(), "CN=u5.OU=West.O=Acme"), KR_OK);
      ASSERT_EQ(Modify("CN=u7.OU=West.O=Acme", {{KR_CHANGE_ADD_VALUE, "CN", {"Zoe"}}}), KR_OK);
    }
  } while (iteration != -1);
  EXPECT_GT(parts, 3);
  // Each with every common name it holds: its naming value was added beside the one given.
  EXPECT_EQ(found, (Names{"CN=u1.OU=East Abe u1", "CN=u3.OU=East ABC   u3", "CN=g1.OU=West abba g1",
                          "CN=u7.OU=West ab c u7 Zoe", "CN=u4.OU=Inner.OU=East abx u4",
                          "CN=u9.OU=Inner.OU=East u9 Abel"}));
}

// Entries named by another field than the one searched, in numbers that make a key range wide:
// more candidates than the narrow reading takes at once, in a unit that holds them, and a
// small unit beside it where reading its entries is cheaper. The key index and the containers
// must give the same entries in the same order either way.
class WideKeyRangeTest : public ValueKeyTest {
 protected:
  static constexpr int kStaff = 1500;

  void SetUp() override {
    ValueKeyTest::SetUp();
    ASSERT_EQ(Add("OU=Staff.O=Acme", "Organizational Unit"), KR_OK);
    ASSERT_EQ(Add("OU=Few.O=Acme", "Organizational Unit"), KR_OK);
    // Given names in any case, with blanks, "?" and a backslash in them.
    const char* given[] = {"John", "jo", "JOAN ", " Joe", "Ja?k", "J\\x", "Mary", "Jim", "jan"};
    const char* surnames[] = {"Smith", "Jones", "Johnson", "smith ", "Dixon"};
    auto st = store::Store::Open(store_path_);
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE((*st)->Begin(true).ok());
    auto schema = (*st)->CurrentSchema();
    ASSERT_TRUE(schema.ok());
    const int64_t user = (*schema)->Layout("User")->id, cn = (*schema)->Field("CN")->id,
                  sn = (*schema)->Field("Surname")->id, uid = (*schema)->Field("UniqueID")->id;
    auto org = (*st)->Child((*st)->Root()->id, "O=Acme");
    ASSERT_TRUE(org.ok());
    auto add = [&](const std::string& unit, int i) {
      auto parent = (*st)->Child(org->id, unit);
      ASSERT_TRUE(parent.ok());
      const std::string id = "u" + std::to_string(10000 + i);
      const std::string first = given[i % 9], last = surnames[(i / 9) % 5];
      auto entry = (*st)->InsertEntry(parent->id, "UniqueID=" + id, user, 0);
      ASSERT_TRUE(entry.ok());
      ASSERT_TRUE((*st)->ReplaceField(*entry, uid, {{uid, id, 0}}).ok());
      ASSERT_TRUE((*st)->ReplaceField(*entry, cn, {{cn, first + " " + last, 0}}).ok());
      ASSERT_TRUE((*st)->ReplaceField(*entry, sn, {{sn, last, 0}}).ok());
    };
    // Inserted out of name order, so the order found is not the order stored.
    for (int i = kStaff - 1; i >= 0; --i) add("OU=Staff", (i * 7) % kStaff);
    for (int i = 0; i < 9; ++i) add("OU=Few", kStaff + i);
    ASSERT_TRUE((*st)->Commit().ok());
  }

  struct Case {
    const char* what;
    std::vector<T> tokens;
    const char* base = "O=Acme";
    uint32_t scope = KR_SCOPE_SUBTREE;
  };
  std::vector<Case> Cases() {
    std::vector<T> sn_smith = {Field("Surname"), kEquals, Value("smith")};
    std::vector<T> users = {Field("Object Class"), kEquals, Value("User", KR_SYN_CLASS_NAME)};
    // clang-format off
    return {
        {"a wide prefix, as the object model asks", End(Join(users, kAnd, Cn("J*")))},
        {"a wide prefix in another case", End(Cn("jO*"))},
        {"a wide prefix below the small unit", End(Cn("j*")), "OU=Few.O=Acme", KR_SCOPE_SUBORDINATES},
        {"a wide prefix one level down", End(Cn("j*")), "OU=Staff.O=Acme", KR_SCOPE_SUBORDINATES},
        {"a blank ending the fixed start", End(Cn("Jo *"))},
        {"a leading blank", End(Cn(" jo*"))},
        {"a question mark", End(Cn("Ja?k*"))},
        {"a question mark early", End(Cn("J?n*"))},
        {"a backslash is a letter", End(Cn("J\\x*"))},
        {"no fixed start", End(Cn("*son"))},
        {"a whole value, blanks and case aside", End(Cn("  MARY smith "))},
        {"a value term on the surname", End(sn_smith)},
        {"a surname prefix or a name", End(Join({Field("Surname"), kEquals, Value("Jo*")}, kOr, Cn("mary dixon")))},
        {"a prefix and a surname", End(Join(Cn("j*"), kAnd, sn_smith))},
        {"the naming field's prefix", End(Join(users, kAnd, {Field("UniqueID"), kEquals, Value("u1*")}))},
    };
    // clang-format on
  }
};

TEST_F(WideKeyRangeTest, KeyIndexAndContainersAgree) {
  std::vector<Names> keyed;
  for (const Case& c : Cases()) keyed.push_back(Find(c.tokens, c.base, c.scope));
  // The cases are not empty by accident: the wide prefix finds most of the staff, the small
  // unit its own few.
  EXPECT_GT(keyed[0].size(), 1024u);
  EXPECT_EQ(keyed[2].size(), 7u);
  EXPECT_EQ(keyed[10].size(), 67u);

  auto lock = store::HoldBulkLoadLock(store_path_);
  ASSERT_TRUE(lock.ok());
  auto st = store::Store::Open(store_path_);
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE((*st)->db().Exec("DROP INDEX value_key").ok());
  std::vector<Case> cases = Cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Find(cases[i].tokens, cases[i].base, cases[i].scope), keyed[i]);
  }
}

}  // namespace
}  // namespace dircli::testing
