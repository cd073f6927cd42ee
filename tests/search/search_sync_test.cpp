// Search and SearchLimited on the caller's thread through the control's dispatch interface: layouts, name patterns, scopes, the results array, limits and client errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "automation/type_library.h"
#include "control/riviz_module.h"
#include "core/ktr8_detection.h"
#include "core/module_features.h"
#include "directory/dir_error.h"
#include "directory/full_name.h"
#include "tests/search/search_tree.h"

namespace riviz::testing {
namespace {

constexpr const char* kSales = "KTR:\\\\ACME\\O=Acme\\OU=Sales";

Variant Sync() { return Variant(false); }

std::vector<std::string> ShortNames(const SearchDelivery& d) {
  std::vector<std::string> names;
  for (const std::string& full : d.names) names.push_back(ShortNameOf(full));
  return names;
}

// OU=Sales holds, besides CN=Pat and CN=Lee, users whose names share "Pa" in
// several cases, a user named by UniqueID whose common name is "Abby", a user
// with the common names "Xena" and then "Mona", and a group; OU=East below it
// holds one more user.
class SearchSyncTest : public SearchTree {
 protected:
  void SetUp() override {
    SearchTree::SetUp();
    auto user = [](const std::string& dn, std::vector<TextField> fields = {}) {
      fields.push_back({"Surname", {"Doe"}});
      return NewEntry{dn + ".OU=Sales.O=Acme", "User", std::move(fields)};
    };
    AddEntries({user("CN=PAULA"),
                user("CN=pam"),
                user("CN=Patricia"),
                user("CN=Peter"),
                user("UniqueID=u7", {{"CN", {"Abby"}}}),
                user("CN=Mona", {{"CN", {"Xena", "Mona"}}}),
                user("CN=Paddy.OU=East"),
                // An LDAP group must have a member.
                {"CN=Pals.OU=Sales.O=Acme", "Group",
                 OnLdap() ? std::vector<TextField>{{"Member", {"CN=Pat.OU=Sales.O=Acme"},
                                                    KR_SYN_DIST_NAME}}
                          : std::vector<TextField>{}}});
    Connect(control(), sink_.get());
  }

  // One synchronous search; its one delivery, raised before the call returned.
  SearchDelivery SearchNow(std::vector<Variant> args, std::string_view member = "Search") {
    std::size_t before = sink_->deliveries.size();
    LateResult r = Search(control(), std::move(args), member);
    EXPECT_EQ(r.hr, S_OK) << r.description;
    EXPECT_EQ(sink_->deliveries.size(), before + 1) << "no event before the call returned";
    if (sink_->deliveries.size() != before + 1) return {};
    SearchDelivery d = sink_->deliveries.back();
    EXPECT_TRUE(d.shape_ok);
    EXPECT_EQ(d.other_elements, 0u);
    return d;
  }

  Ref<SearchSink> sink_ = MakeRef<SearchSink>();
};

TEST_F(SearchSyncTest, LayoutsPatternsAndScopesChooseTheEntries) {
  struct Case {
    const char* names;
    const char* classes;
    std::int32_t scope;
    const char* start;  // "" is the control's FullName, OU=Sales
    std::vector<std::string> expected;
  } cases[] = {
      // clang-format off
      // An empty class filter is "User": neither the group nor the units.
      {"", "", 2, "",
       {"CN=Lee", "CN=Mona", "CN=pam", "CN=Pat", "CN=Patricia", "CN=PAULA", "CN=Peter",
        "UniqueID=u7", "CN=Paddy"}},
      {"", "Group", 1, "", {"CN=Pals"}},
      {"", "Group, User", 1, "",
       {"CN=Lee", "CN=Mona", "CN=Pals", "CN=pam", "CN=Pat", "CN=Patricia", "CN=PAULA",
        "CN=Peter", "UniqueID=u7"}},
      // Two letters and a "*" in any case; what follows the "*" is not looked at.
      {"pa*", "", 2, "", {"CN=pam", "CN=Pat", "CN=Patricia", "CN=PAULA", "CN=Paddy"}},
      {"PA*xyz", "", 1, "", {"CN=pam", "CN=Pat", "CN=Patricia", "CN=PAULA"}},
      // Without "*" only the whole name matches, in any case.
      {"pat", "", 2, "", {"CN=Pat"}},
      // An entry matching two patterns is there twice.
      {"Pa*, pat", "", 1, "", {"CN=pam", "CN=Pat", "CN=Pat", "CN=Patricia", "CN=PAULA"}},
      // The common name decides, not the relative name.
      {"ab*", "", 1, "", {"UniqueID=u7"}},
      {"Abby", "", 1, "", {"UniqueID=u7"}},
      {"u7", "", 1, "", {}},
      // Of several common names the last one read counts.
      {"mo*", "", 1, "", {"CN=Mona"}},
      {"xe*", "", 1, "", {}},
      // "*" also takes entries without a common name.
      {"*", "Organizational Unit", 1, kOrg, {"OU=Empty", "OU=Sales"}},
      // A scope other than SEARCH_SUBTREE is one level.
      {"pa*", "", 5, "", {"CN=pam", "CN=Pat", "CN=Patricia", "CN=PAULA"}},
      {"pa*", "", 0, "", {"CN=pam", "CN=Pat", "CN=Patricia", "CN=PAULA"}},
      {"", "", 1, kOrg, {"CN=Admin"}},
      {"*", "", 1, "KTR:\\\\ACME\\O=Acme\\OU=Sales\\OU=East", {"CN=Paddy"}},
  };
  // clang-format on
  ASSERT_EQ(LatePut(control(), "FullName", Variant(kSales)).hr, S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.names) + " / " + c.classes + " / " + std::to_string(c.scope));
    SearchDelivery d = SearchNow(
        Args(Variant(c.names), Variant(c.classes), Variant(c.scope), Variant(c.start), Sync()));
    EXPECT_EQ(OrderedOnStore(ShortNames(d)), OrderedOnStore(c.expected));
    EXPECT_EQ(d.single_empty, c.expected.empty());
  }
}

TEST_F(SearchSyncTest, ResultsAreFullNamesAndNothingFoundIsOneEmptyElement) {
  SearchDelivery found =
      SearchNow(Args(Variant("Peter"), Variant("User"), Variant(2), Variant(kOrg), Sync()));
  EXPECT_EQ(found.names, std::vector<std::string>{std::string(kSales) + "\\CN=Peter"});
  EXPECT_FALSE(found.single_empty);

  SearchDelivery none =
      SearchNow(Args(Variant("Zz*"), Variant("User"), Variant(2), Variant(kOrg), Sync()));
  EXPECT_TRUE(none.single_empty);
  EXPECT_TRUE(none.names.empty());
}

TEST_F(SearchSyncTest, SearchModeChoosesTheCallersThreadOnlyWhenFalse) {
  struct Case {
    const char* label;
    Variant mode;
    bool asynchronous;
  } cases[] = {{"left out", Variant::Missing(), true}, {"null", Variant::Null(), true},
               {"true", Variant(true), true},          {"1", Variant(std::int32_t{1}), true},
               {"text True", Variant("True"), true},   {"false", Variant(false), false},
               {"0", Variant(std::int32_t{0}), false}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::size_t before = sink_->deliveries.size();
    LateResult r = Search(
        control(), Args(Variant("Pat"), Variant(""), Variant(2), Variant(kOrg), std::move(c.mode)));
    ASSERT_EQ(r.hr, S_OK) << r.description;
    EXPECT_EQ(sink_->deliveries.size(), before + (c.asynchronous ? 0 : 1));
    ASSERT_TRUE(PumpUntil([&] { return sink_->deliveries.size() == before + 1; }));
    EXPECT_EQ(ShortNames(sink_->deliveries.back()), std::vector<std::string>{"CN=Pat"});
  }
  EXPECT_EQ(Search(control(), Args(Variant("Pat"), Variant(""), Variant(2), Variant(kOrg),
                                   Variant("sometimes")))
                .hr,
            DISP_E_TYPEMISMATCH);
}

TEST_F(SearchSyncTest, ClientErrorsReachTheCallerWithoutAnEvent) {
  struct Case {
    const char* start;
    KrResult code;
  } cases[] = {{"KTR:\\\\ACME\\O=Acme\\OU=Nowhere", KR_ERR_ENTRY_NOT_FOUND},
               {"KTR:\\\\NOSUCHTREE\\O=Acme", KR_ERR_UNKNOWN_TREE},
               {"KTR:/ACME/O=Acme", KR_ERR_ENTRY_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    LateResult r =
        Search(control(), Args(Variant(""), Variant(""), Variant(2), Variant(c.start), Sync()));
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.scode, DirError(c.code).code()) << r.description;
  }
  EXPECT_TRUE(sink_->deliveries.empty());
}

TEST_F(SearchSyncTest, ArgumentsHoldingAZeroByteAreRefusedBeforeAnythingStarts) {
  // Each would reach the client cut at the zero byte: "User\0Group" as "User".
  auto cut = [](std::string before, const char* after) { return before + '\0' + after; };
  struct Case {
    const char* name;
    std::string names, classes, start;
  } cases[] = {{"a name pattern", cut("Pa", "x*"), "User", kOrg},
               {"a layout", "", cut("User", "Group"), kOrg},
               {"a start context", "", "User", cut(kOrg, "\\OU=Sales")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* member : {"Search", "SearchLimited"}) {
      LateResult r = Search(control(),
                            Args(Variant(c.names), Variant(c.classes), Variant(2), Variant(c.start),
                                 Variant::Missing()),
                            member);
      EXPECT_EQ(r.hr, DISP_E_EXCEPTION) << member;
      EXPECT_EQ(r.scode, 831) << member;
      EXPECT_EQ(r.description, "Text may not contain a zero byte") << member;
    }
  }
  PumpMessages(std::chrono::milliseconds(0));
  EXPECT_TRUE(sink_->deliveries.empty());
}

// OU=Team holds twenty users whose surnames run in another order than their names.
class SearchLimitedTest : public SearchTree {
 protected:
  static constexpr const char* kTeam = "KTR:\\\\ACME\\O=Acme\\OU=Team";
  static constexpr int kUsers = 20;

  static std::string SurnameOf(int i) {
    // 7 and 20 share no factor: the surnames are a permutation of the names.
    return "Name" + std::string(1, static_cast<char>('A' + (i * 7) % kUsers));
  }

  void SetUp() override {
    SearchTree::SetUp();
    AddUsers("OU=Team", kUsers, SurnameOf);
    Connect(control(), sink_.get());
    ASSERT_TRUE(HasKtr8Features());
  }
  void TearDown() override {
    ModuleFeatures::Instance().RunFeatureDetection();
    SearchTree::TearDown();
  }

  LateResult Limited(const char* names, Variant limit) {
    return Search(
        control(),
        Args(Variant(names), Variant(""), Variant(1), Variant(kTeam), Sync(), std::move(limit)),
        "SearchLimited");
  }

  // The users' short names in surname or name order, of those whose name
  // starts with prefix.
  static std::vector<std::string> Expected(bool by_surname, const std::string& prefix) {
    std::vector<int> users;
    for (int i = 0; i < kUsers; ++i) {
      if (("User" + std::to_string(i)).starts_with(prefix)) users.push_back(i);
    }
    std::sort(users.begin(), users.end(), [&](int a, int b) {
      return by_surname ? SurnameOf(a) < SurnameOf(b)
                        : "User" + std::to_string(a) < "User" + std::to_string(b);
    });
    std::vector<std::string> names;
    for (int i : users) names.push_back("CN=User" + std::to_string(i));
    return names;
  }

  Ref<SearchSink> sink_ = MakeRef<SearchSink>();
};

TEST_F(SearchLimitedTest, TakesTheFirstEntriesOfTheSortOrder) {
  auto first = [](std::vector<std::string> names, std::size_t n) {
    names.resize(std::min(n, names.size()));
    return names;
  };
  auto starting = [](std::vector<std::string> names, const std::string& prefix) {
    std::erase_if(names, [&](const std::string& n) { return !n.starts_with(prefix); });
    return names;
  };
  struct Case {
    const char* sort_by;
    const char* names;
    Variant limit;
    std::vector<std::string> expected;
  } cases[] = {
      {"Surname", "", Variant(std::int32_t{10}), first(Expected(true, ""), 10)},
      {nullptr, "", Variant(std::int32_t{5}), first(Expected(false, ""), 5)},
      // The limit counts the entries the walk takes; the names are matched among them.
      {"Surname", "user1*", Variant(std::int32_t{5}),
       starting(first(Expected(true, ""), 5), "CN=User1")},
      {"Surname", "user1*", Variant(std::int32_t{3}), {}},
      {"Surname", "", Variant::Missing(), Expected(true, "")},
      {"Surname", "", Variant(std::int32_t{0}), {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.sort_by ? c.sort_by : "(default)") + " / " + c.names);
    // SortedEntries FALSE empties SortBy: the walk then takes the default index.
    LateResult sort = c.sort_by ? LatePut(control(), "SortBy", Variant(c.sort_by))
                                : LatePut(control(), "SortedEntries", Variant(false));
    ASSERT_EQ(sort.hr, S_OK);
    std::size_t before = sink_->deliveries.size();
    LateResult r = Limited(c.names, std::move(c.limit));
    ASSERT_EQ(r.hr, S_OK) << r.description;
    ASSERT_EQ(sink_->deliveries.size(), before + 1);
    const SearchDelivery& d = sink_->deliveries.back();
    EXPECT_EQ(ShortNames(d), c.expected);
    EXPECT_EQ(d.single_empty, c.expected.empty());
  }
}

TEST_F(SearchLimitedTest, NegativeLimitRaises824BeforeAnythingStarts) {
  LateResult r = Limited("", Variant(std::int32_t{-1}));
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, 824);
  EXPECT_EQ(r.description, "Search limit should not be a negative value.");
  EXPECT_EQ(Limited("", Variant("ten")).hr, DISP_E_TYPEMISMATCH);
  // Also an asynchronous search has nothing to deliver.
  r = Search(control(),
             Args(Variant(""), Variant(""), Variant(1), Variant(kTeam), Variant::Missing(),
                  Variant(std::int32_t{-1})),
             "SearchLimited");
  EXPECT_EQ(r.scode, 824);
  PumpMessages(std::chrono::milliseconds(0));
  EXPECT_TRUE(sink_->deliveries.empty());
}

TEST_F(SearchLimitedTest, WithoutTheFeaturesItIsSearchAndWithoutEntryPoints827) {
  ASSERT_EQ(LatePut(control(), "SortBy", Variant("Surname")).hr, S_OK);
  ModuleFeatures::Instance().SetFeatures(Ktr8Detection{});
  LateResult r = Limited("", Variant(std::int32_t{10}));
  ASSERT_EQ(r.hr, S_OK) << r.description;
  ASSERT_EQ(sink_->deliveries.size(), 1u);
  // Every user, in the search's order: the limit and the sort order are not applied.
  EXPECT_EQ(OrderedOnStore(ShortNames(sink_->deliveries[0])),
            OrderedOnStore(Expected(false, "")));

  // Features claimed but the walk's entry points missing: refused, not called.
  Ktr8Detection partial;
  partial.features = true;
  ModuleFeatures::Instance().SetFeatures(std::move(partial));
  r = Limited("", Variant(std::int32_t{10}));
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, 827);
  EXPECT_EQ(sink_->deliveries.size(), 1u);
}

TEST(SearchTypesTest, TheTypeLibraryDescribesScopesAndModes) {
  RegisterModuleClasses();
  struct Case {
    const char* type;
    std::vector<std::pair<std::string, std::int32_t>> values;
  } cases[] = {{"KrSearchScope", {{"SEARCH_SUBORDINATES", 1}, {"SEARCH_SUBTREE", 2}}},
               {"KrSearchMode", {{"SEARCH_SYNCHRONOUS", 0}, {"SEARCH_ASYNCHRONOUS", 1}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const EnumInfo* info = TypeLibrary::Module().FindEnum(c.type);
    ASSERT_NE(info, nullptr);
    std::vector<std::pair<std::string, std::int32_t>> values;
    for (const EnumValue& v : info->values) values.emplace_back(v.name, v.value);
    EXPECT_EQ(values, c.values);
  }
}

}  // namespace
}  // namespace riviz::testing
