// Walks over a whole container by layout and name, or by a field's values, read the store at each step: the same order as a walk with its keys made, and every change seen.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/dircli/rights_fixture.h"

namespace dircli::testing {
namespace {

using Names = std::vector<std::string>;

class LazyWalkTest : public RightsFixture {
 protected:
  void SetUp() override {
    RightsFixture::SetUp();
    MakeMix("OU=Mix.O=Acme");
    ASSERT_EQ(Add("OU=Empty.O=Acme", "Organizational Unit"), KR_OK);
    // An anonymous login sees only the entries granted one by one.
    for (const char* dn :
         {"CN=Ann.OU=Mix.O=Acme", "CN=carl.OU=Mix.O=Acme", "CN=aaa.OU=Mix.O=Acme"}) {
      ASSERT_EQ(Grant(dn, "[Entry Rights]", "[Public]", kBrowse), KR_OK);
    }
  }

  // A unit of several layouts, names whose order differs with case, and a sub-unit.
  void MakeMix(const std::string& dn) {
    ASSERT_EQ(Add(dn, "Organizational Unit"), KR_OK);
    for (const char* cn : {"CN=b", "CN=Ann", "CN=carl", "CN=Zed", "CN=ann2"})
      ASSERT_EQ(AddUser(cn + ("." + dn)), KR_OK);
    ASSERT_EQ(Add("CN=Grp." + dn, "Group"), KR_OK);
    ASSERT_EQ(Add("CN=aaa." + dn, "Group"), KR_OK);
    ASSERT_EQ(Add("OU=Sub." + dn, "Organizational Unit"), KR_OK);
    ASSERT_EQ(AddUser("CN=Deep.OU=Sub." + dn), KR_OK);
  }

  // A walk by index ("_BaseClass,_RDN" when null) over every child of parent; with keys,
  // asked for its information first so that they are made.
  KrIteratorHandle Walk(KrContextHandle c, const std::string& parent, bool with_keys,
                        const char* index = nullptr) {
    KrIteratorHandle it = 0;
    EXPECT_EQ(KrDSItrCreateSearch(c, parent.c_str(), KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0, index,
                                  index, KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &it),
              KR_OK);
    if (with_keys) {
      KrIteratorInfo info{};
      EXPECT_EQ(KrDSItrGetInfo(it, &info), KR_OK);
    }
    return it;
  }

  // The relative names one read of one entry hands out (none at either end).
  Names Step(KrContextHandle c, KrIteratorHandle it, int direction) {
    Buf out(4096);
    int32_t iteration = -1;
    KrResult r = direction > 0   ? KrDSItrGetNext(it, 1, &iteration, out)
                 : direction < 0 ? KrDSItrGetPrev(it, 1, &iteration, out)
                                 : KrDSItrGetCurrent(it, &iteration, out);
    EXPECT_EQ(r, KR_OK);
    Names names;
    uint32_t count = 0;
    EXPECT_EQ(KrDSGetEntryCount(c, out, &count), KR_OK);
    for (uint32_t i = 0; i < count; ++i) {
      char name[KR_MAX_DN_BYTES];
      EXPECT_EQ(KrDSGetEntryName(c, out, name, nullptr, nullptr), KR_OK);
      names.emplace_back(std::string(name).substr(0, std::string(name).find('.')));
    }
    return names;
  }

  // Everything from the place on in one direction, entry by entry.
  Names All(KrContextHandle c, KrIteratorHandle it, int direction) {
    Names all;
    for (int i = 0; i < 100; ++i) {
      Names one = Step(c, it, direction);
      if (one.empty()) break;
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }

  using TypeDowns = std::vector<std::pair<const char*, uint32_t>>;
  static TypeDowns SurnameTypeDowns() {
    return {{"smith", KR_TYPEDOWN_AT_OR_AFTER}, {" SMITH ", KR_TYPEDOWN_EXACT},
            {"smi", KR_TYPEDOWN_AT_OR_AFTER},   {"smi", KR_TYPEDOWN_EXACT},
            {"Mc", KR_TYPEDOWN_EXACT},          {"mcaa", KR_TYPEDOWN_AT_OR_AFTER},
            {"abel", KR_TYPEDOWN_AT_OR_AFTER},  {"Zulu", KR_TYPEDOWN_EXACT},
            {"n", KR_TYPEDOWN_AT_OR_AFTER},     {"\xc3", KR_TYPEDOWN_AT_OR_AFTER},
            {"zzzz", KR_TYPEDOWN_AT_OR_AFTER},  {"", KR_TYPEDOWN_AT_OR_AFTER}};
  }
  static TypeDowns LayoutTypeDowns() {
    return {{"user", KR_TYPEDOWN_AT_OR_AFTER},        {"User,cn=B", KR_TYPEDOWN_EXACT},
            {"user,cn=ann", KR_TYPEDOWN_AT_OR_AFTER}, {"Organizational", KR_TYPEDOWN_AT_OR_AFTER},
            {"group,CN=Grp", KR_TYPEDOWN_EXACT},      {"user,cn=bb", KR_TYPEDOWN_EXACT},
            {"zzz", KR_TYPEDOWN_AT_OR_AFTER},         {"", KR_TYPEDOWN_AT_OR_AFTER},
            {"Group, CN=B", KR_TYPEDOWN_AT_OR_AFTER}};
  }

  // What a sequence of moves shows on a walk: each read's names, each type-down's and
  // skip's result, the end flags, and at the end the count and the position, as one list of
  // words.
  Names Trace(KrContextHandle c, KrIteratorHandle it,
              const TypeDowns& type_downs = LayoutTypeDowns()) {
    Names trace;
    auto flags = [&] {
      uint32_t first = 9, eof = 9;
      EXPECT_EQ(KrDSItrAtFirst(it, &first), KR_OK);
      EXPECT_EQ(KrDSItrAtEOF(it, &eof), KR_OK);
      trace.push_back("first=" + std::to_string(first) + " eof=" + std::to_string(eof));
    };
    auto read = [&](int direction) {
      Names one = Step(c, it, direction);
      trace.push_back(one.empty() ? "-" : one[0]);
    };
    flags();
    for (const Names& one : {All(c, it, 1), All(c, it, -1)}) {
      std::string joined;
      for (const std::string& n : one) joined += n + " ";
      trace.push_back(joined);
    }
    flags();
    for (auto [value, mode] : type_downs) {
      trace.push_back(std::string(value) + ":" +
                      std::to_string(KrDSItrTypeDown(it, nullptr, value, mode, 0)));
      read(0);
      flags();
      for (int32_t skip : {2, -1, 3, -16, 1}) {
        uint32_t moved = 9;
        EXPECT_EQ(KrDSItrSkip(it, skip, &moved), KR_OK);
        trace.push_back("skip " + std::to_string(skip) + ":" + std::to_string(moved));
        read(skip > 0 ? 1 : -1);
      }
    }
    uint32_t count = 0, position = 0;
    EXPECT_EQ(KrDSItrCount(it, &count), KR_OK);
    EXPECT_EQ(KrDSItrGetPosition(it, &position), KR_OK);
    trace.push_back("count=" + std::to_string(count) + " position=" + std::to_string(position));
    return trace;
  }

  // Users with Surname values straight into the store under the unit at path: "CN=<prefix><i>"
  // holding the values surnames(i), none when it gives none.
  void StoreUsers(const std::vector<std::string>& path, int n, const std::string& prefix,
                  const std::function<std::vector<std::string>(int)>& surnames) {
    auto st = dircli::store::Store::Open(store_path_);
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE((*st)->Begin(true).ok());
    const dircli::store::Schema& schema = **(*st)->CurrentSchema();
    int64_t sn = schema.Field("Surname")->id;
    auto entry = (*st)->Root();
    ASSERT_TRUE(entry.ok());
    int64_t parent = entry->id;
    for (const std::string& rdn : path) parent = (*st)->Child(parent, rdn)->id;
    for (int i = 0; i < n; ++i) {
      auto user = (*st)->InsertEntry(parent, "CN=" + prefix + std::to_string(i),
                                     schema.Layout("User")->id, 0);
      ASSERT_TRUE(user.ok());
      std::vector<dircli::store::StoredValue> values;
      for (const std::string& v : surnames(i)) values.push_back({sn, v, 0});
      if (!values.empty()) {
        ASSERT_TRUE((*st)->ReplaceField(*user, sn, values).ok());
      }
    }
    ASSERT_TRUE((*st)->Commit().ok());
  }
};

TEST_F(LazyWalkTest, ReadingTheStoreGivesTheOrderOfTheMadeKeys) {
  KrContextHandle anonymous = Anonymous();
  struct Case {
    const char* what;
    KrContextHandle c;
    std::string parent;
  } cases[] = {
      {"layouts and names in any case", admin(), "OU=Mix.O=Acme"},
      {"entries hidden among them", anonymous, "OU=Mix.O=Acme"},
      {"one entry", admin(), "OU=Sub.OU=Mix.O=Acme"},
      {"no entries", admin(), "OU=Empty.O=Acme"},
      {"containers and users", admin(), "O=Acme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KrIteratorHandle lazy = Walk(c.c, c.parent, false), made = Walk(c.c, c.parent, true);
    EXPECT_EQ(Trace(c.c, lazy), Trace(c.c, made));
    EXPECT_EQ(KrDSItrDestroy(lazy), KR_OK);
    EXPECT_EQ(KrDSItrDestroy(made), KR_OK);
  }
  // The order itself: layouts by name, then relative names without regard to case.
  KrIteratorHandle it = Walk(admin(), "OU=Mix.O=Acme", false);
  EXPECT_EQ(All(admin(), it, 1), (Names{"CN=aaa", "CN=Grp", "OU=Sub", "CN=Ann", "CN=ann2", "CN=b",
                                        "CN=carl", "CN=Zed"}));
  it = Walk(anonymous, "OU=Mix.O=Acme", false);
  EXPECT_EQ(All(anonymous, it, 1), (Names{"CN=aaa", "CN=Ann", "CN=carl"}));
}

TEST_F(LazyWalkTest, CountsAndPositionsKeepThePlaceReached) {
  KrIteratorHandle it = Walk(admin(), "OU=Mix.O=Acme", false);
  ASSERT_EQ(KrDSItrTypeDown(it, nullptr, "user,CN=b", KR_TYPEDOWN_AT_OR_AFTER, 0), KR_OK);
  EXPECT_EQ(Step(admin(), it, 1), Names{"CN=b"});
  uint32_t position = 0, count = 0;
  ASSERT_EQ(KrDSItrGetPosition(it, &position), KR_OK);
  EXPECT_EQ(position, 6u);
  ASSERT_EQ(KrDSItrCount(it, &count), KR_OK);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(Step(admin(), it, 1), Names{"CN=carl"});
  // A skip too long to step goes by position.
  uint32_t moved = 0;
  ASSERT_EQ(KrDSItrSkip(it, -7, &moved), KR_OK);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(Step(admin(), it, 0), Names{"CN=aaa"});
  KrIteratorHandle other = Walk(admin(), "OU=Mix.O=Acme", false);
  ASSERT_EQ(KrDSItrTypeDown(other, nullptr, "organizational unit", KR_TYPEDOWN_AT_OR_AFTER, 0),
            KR_OK);
  ASSERT_EQ(KrDSItrSetPositionFromIterator(it, other), KR_OK);
  EXPECT_EQ(Step(admin(), it, 0), Names{"OU=Sub"});
}

TEST_F(LazyWalkTest, WalksBySurnameGiveTheOrderOfTheMadeKeys) {
  // Ties by value in any case and with blanks, an entry of two values (placed by the lower),
  // values that start others, bytes past ASCII, and entries without a value (after the rest).
  const std::string unit = "OU=Names.O=Acme";
  ASSERT_EQ(Add(unit, "Organizational Unit"), KR_OK);
  const std::vector<std::pair<const char*, std::vector<std::string>>> users = {
      {"CN=b", {"Smith"}},
      {"CN=Ann", {"smith"}},
      {"CN=carl", {"  SMITH "}},
      {"CN=Zed", {"Zulu", "Abel"}},
      {"CN=mc", {"Mc"}},
      {"CN=McA", {"McA"}},
      {"CN=mcb", {"mcb"}},
      {"CN=eve",
       {"\xc3\x98"
        "berg"}},
      {"CN=ann2", {"Smith"}},
      {"CN=Abe", {"Abel"}},
      {"CN=Sam", {"Smit"}}};
  for (const auto& [cn, surnames] : users)
    ASSERT_EQ(Add(cn + ("." + unit), "User", {{"Surname", surnames}}), KR_OK);
  ASSERT_EQ(Add("CN=Grp." + unit, "Group"), KR_OK);
  ASSERT_EQ(Add("OU=Sub." + unit, "Organizational Unit"), KR_OK);
  ASSERT_EQ(Add("CN=aaa." + unit, "Group"), KR_OK);
  // Another unit's values fall between this one's in the field's index.
  ASSERT_EQ(Add("OU=Other.O=Acme", "Organizational Unit"), KR_OK);
  for (const char* surname : {"Smith", "Mc", "Abel", "Nobody", "Zz"})
    ASSERT_EQ(AddUser(std::string("CN=o") + surname + ".OU=Other.O=Acme", surname), KR_OK);
  for (const char* dn : {"CN=Ann.OU=Names.O=Acme", "CN=carl.OU=Names.O=Acme",
                         "CN=aaa.OU=Names.O=Acme", "CN=McA.OU=Names.O=Acme"}) {
    ASSERT_EQ(Grant(dn, "[Entry Rights]", "[Public]", kBrowse), KR_OK);
  }
  KrContextHandle anonymous = Anonymous();
  const TypeDowns type_downs = SurnameTypeDowns();
  struct Case {
    const char* what;
    KrContextHandle c;
    std::string parent;
    const char* index;
  } cases[] = {
      {"ties, two values, blanks, no value", admin(), unit, "Surname"},
      {"entries hidden among them", anonymous, unit, "Surname"},
      {"another field", admin(), unit, "CN"},
      {"one entry", admin(), "OU=Sub.OU=Names.O=Acme", "Surname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KrIteratorHandle lazy = Walk(c.c, c.parent, false, c.index);
    KrIteratorHandle made = Walk(c.c, c.parent, true, c.index);
    EXPECT_EQ(Trace(c.c, lazy, type_downs), Trace(c.c, made, type_downs));
    EXPECT_EQ(KrDSItrDestroy(lazy), KR_OK);
    EXPECT_EQ(KrDSItrDestroy(made), KR_OK);
  }
  KrIteratorHandle it = Walk(admin(), unit, false, "Surname");
  EXPECT_EQ(All(admin(), it, 1),
            (Names{"CN=Abe", "CN=Zed", "CN=mc", "CN=McA", "CN=mcb", "CN=Sam", "CN=Ann", "CN=ann2",
                   "CN=b", "CN=carl", "CN=eve", "CN=aaa", "CN=Grp", "OU=Sub"}));
  it = Walk(anonymous, unit, false, "Surname");
  ASSERT_EQ(KrDSItrTypeDown(it, nullptr, "Smith", KR_TYPEDOWN_AT_OR_AFTER, 0), KR_OK);
  EXPECT_EQ(All(anonymous, it, 1), (Names{"CN=Ann", "CN=carl", "CN=aaa"}));
  EXPECT_EQ(All(anonymous, it, -1), (Names{"CN=aaa", "CN=carl", "CN=Ann", "CN=McA"}));
}

TEST_F(LazyWalkTest, SeeksPastManyValuesOfOtherUnitsGiveTheSameOrder) {
  // A unit most of whose children have no value, with many more values of the field in
  // another unit than it holds children: a seek that meets them makes the keys instead.
  ASSERT_EQ(Add("OU=Few.O=Acme", "Organizational Unit"), KR_OK);
  ASSERT_EQ(Add("OU=Many.O=Acme", "Organizational Unit"), KR_OK);
  StoreUsers({"O=Acme", "OU=Many"}, 500, "N", [](int) { return std::vector<std::string>{"Nnn"}; });
  StoreUsers({"O=Acme", "OU=Few"}, 80, "F", [](int i) {
    return i % 30 == 0 ? std::vector<std::string>{i == 0    ? "Aaa"
                                                  : i == 30 ? "Mmm"
                                                            : "Zzz"}
                       : std::vector<std::string>{};
  });
  for (const char* value : {"n", "mmm", "zzzz"}) {
    SCOPED_TRACE(value);
    KrIteratorHandle lazy = Walk(admin(), "OU=Few.O=Acme", false, "Surname");
    KrIteratorHandle made = Walk(admin(), "OU=Few.O=Acme", true, "Surname");
    for (KrIteratorHandle it : {lazy, made})
      ASSERT_EQ(KrDSItrTypeDown(it, nullptr, value, KR_TYPEDOWN_AT_OR_AFTER, 0), KR_OK);
    EXPECT_EQ(All(admin(), lazy, 1), All(admin(), made, 1));
    EXPECT_EQ(All(admin(), lazy, -1), All(admin(), made, -1));
  }
  KrIteratorHandle it = Walk(admin(), "OU=Few.O=Acme", false, "Surname");
  EXPECT_EQ(Trace(admin(), it, SurnameTypeDowns()),
            Trace(admin(), Walk(admin(), "OU=Few.O=Acme", true, "Surname"), SurnameTypeDowns()));
}

// Changes made to a unit made by MakeMix, in this process and in another.
struct WalkChange {
  const char* what;
  std::function<KrResult(KrContextHandle, const std::string& unit)> apply;
  Names after;  // the walk of the unit afterwards
  // By Surname (every user's is "Doe" but where the change gives another): the walk
  // afterwards, and what a walk that had read its first entry, CN=Ann, reads on.
  Names by_surname, rest_by_surname;
};

std::vector<WalkChange> Changes() {
  auto add = [](KrContextHandle c, const std::string& dn, const char* layout) {
    KrBufferHandle request = 0;
    KrDSAllocBuffer(4096, &request);
    KrDSInitBuffer(c, KR_OP_ADD_ENTRY, request);
    KrDSPutFieldName(c, request, "Object Class");
    KrDSPutFieldValue(c, request, KR_SYN_CLASS_NAME, layout);
    if (std::string(layout) == "User") {
      KrDSPutFieldName(c, request, "Surname");
      KrDSPutFieldValue(c, request, KR_SYN_CI_STRING, "Doe");
    }
    KrResult r = KrDSAddEntry(c, dn.c_str(), nullptr, 0, request);
    KrDSFreeBuffer(request);
    return r;
  };
  return {
      {"add",
       [=](KrContextHandle c, const std::string& u) { return add(c, "CN=Bea." + u, "User"); },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Ann", "CN=ann2", "CN=b", "CN=Bea", "CN=carl", "CN=Zed"},
       {"CN=Ann", "CN=ann2", "CN=b", "CN=Bea", "CN=carl", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"},
       {"CN=ann2", "CN=b", "CN=Bea", "CN=carl", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"}},
      {"add of another layout",
       [=](KrContextHandle c, const std::string& u) {
         return add(c, "OU=Aux." + u, "Organizational Unit");
       },
       {"CN=aaa", "CN=Grp", "OU=Aux", "OU=Sub", "CN=Ann", "CN=ann2", "CN=b", "CN=carl", "CN=Zed"},
       {"CN=Ann", "CN=ann2", "CN=b", "CN=carl", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Aux", "OU=Sub"},
       {"CN=ann2", "CN=b", "CN=carl", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Aux", "OU=Sub"}},
      {"remove",
       [](KrContextHandle c, const std::string& u) {
         return KrDSRemoveEntry(c, ("CN=b." + u).c_str());
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Ann", "CN=ann2", "CN=carl", "CN=Zed"},
       {"CN=Ann", "CN=ann2", "CN=carl", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"},
       {"CN=ann2", "CN=carl", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"}},
      {"rename",
       [](KrContextHandle c, const std::string& u) {
         return KrDSRenameEntry(c, ("CN=Zed." + u).c_str(), "CN=Abe", 1);
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Abe", "CN=Ann", "CN=ann2", "CN=b", "CN=carl"},
       {"CN=Abe", "CN=Ann", "CN=ann2", "CN=b", "CN=carl", "CN=aaa", "CN=Grp", "OU=Sub"},
       {"CN=ann2", "CN=b", "CN=carl", "CN=aaa", "CN=Grp", "OU=Sub"}},
      {"move out",
       [](KrContextHandle c, const std::string& u) {
         return KrDSMoveEntry(c, ("CN=Ann." + u).c_str(), "OU=Empty.O=Acme",
                              ("CN=Ann" + u.substr(3, 3)).c_str());
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=ann2", "CN=b", "CN=carl", "CN=Zed"},
       {"CN=ann2", "CN=b", "CN=carl", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"},
       {"CN=ann2", "CN=b", "CN=carl", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"}},
      {"move in",
       [](KrContextHandle c, const std::string& u) {
         return KrDSMoveEntry(c, ("CN=Deep.OU=Sub." + u).c_str(), u.c_str(), nullptr);
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Ann", "CN=ann2", "CN=b", "CN=carl", "CN=Deep", "CN=Zed"},
       {"CN=Ann", "CN=ann2", "CN=b", "CN=carl", "CN=Deep", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"},
       {"CN=ann2", "CN=b", "CN=carl", "CN=Deep", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"}},
      {"a value changed",
       [](KrContextHandle c, const std::string& u) {
         KrBufferHandle request = 0;
         KrDSAllocBuffer(4096, &request);
         KrDSInitBuffer(c, KR_OP_MODIFY_ENTRY, request);
         KrDSPutChange(c, request, KR_CHANGE_CLEAR_FIELD, "Surname");
         KrDSPutChange(c, request, KR_CHANGE_ADD_VALUE, "Surname");
         KrDSPutFieldValue(c, request, KR_SYN_CI_STRING, "Able");
         KrResult r = KrDSModifyEntry(c, ("CN=carl." + u).c_str(), nullptr, 0, request);
         KrDSFreeBuffer(request);
         return r;
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Ann", "CN=ann2", "CN=b", "CN=carl", "CN=Zed"},
       {"CN=carl", "CN=Ann", "CN=ann2", "CN=b", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"},
       {"CN=ann2", "CN=b", "CN=Zed", "CN=aaa", "CN=Grp", "OU=Sub"}},
  };
}

// The unit a row of Changes works on: its own, so the rows stand apart.
std::string UnitOf(size_t row, bool other_process) {
  return "OU=M" + std::to_string(row) + (other_process ? "p" : "t") + ".O=Acme";
}

// The child side of WalksSeeEveryChange: applies row LAZY_WALK_CHANGE of Changes to its
// unit, through the configuration the parent left in the environment.
TEST(LazyWalkChild, DISABLED_ApplyChange) {
  const char* row = getenv("LAZY_WALK_CHANGE");
  ASSERT_NE(row, nullptr);
  size_t at = std::stoul(row);
  std::vector<WalkChange> changes = Changes();
  ASSERT_LT(at, changes.size());
  KrContextHandle c = 0;
  ASSERT_EQ(KrDSCreateContext(&c), KR_OK);
  ASSERT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, "ACME"), KR_OK);
  ASSERT_EQ(KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "[Root]"), KR_OK);
  EXPECT_EQ(changes[at].apply(c, UnitOf(at, true)), KR_OK);
  KrDSFreeContext(c);
}

TEST_F(LazyWalkTest, WalksSeeEveryChange) {
  std::vector<WalkChange> changes = Changes();
  for (bool other_process : {false, true}) {
    for (size_t row = 0; row < changes.size(); ++row) {
      const WalkChange& change = changes[row];
      SCOPED_TRACE(std::string(change.what) + (other_process ? " by another process" : ""));
      const std::string unit = UnitOf(row, other_process);
      MakeMix(unit);
      KrIteratorHandle before = Walk(admin(), unit, false);
      ASSERT_EQ(Step(admin(), before, 1), Names{"CN=aaa"});
      // Reading the first entry by Surname reads the whole group of "Doe".
      KrIteratorHandle by_surname = Walk(admin(), unit, false, "Surname");
      ASSERT_EQ(Step(admin(), by_surname, 1), Names{"CN=Ann"});
      if (other_process) {
        // A process of its own (exec'd): this one holds open connections to the store.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("LAZY_WALK_CHANGE=" + std::to_string(row));
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          execle("/proc/self/exe", "dircli_tests",
                 "--gtest_filter=LazyWalkChild.DISABLED_ApplyChange",
                 "--gtest_also_run_disabled_tests", "--gtest_brief=1", static_cast<char*>(nullptr),
                 envp.data());
          _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      } else {
        ASSERT_EQ(change.apply(admin(), unit), KR_OK);
      }
      Names rest(change.after.begin() + 1, change.after.end());
      // The walk made before goes on in the store as it is now, and walks made after see it
      // whole, with their keys made or not.
      EXPECT_EQ(All(admin(), before, 1), rest);
      EXPECT_EQ(All(admin(), Walk(admin(), unit, false), 1), change.after);
      EXPECT_EQ(All(admin(), Walk(admin(), unit, true), 1), change.after);
      EXPECT_EQ(All(admin(), by_surname, 1), change.rest_by_surname);
      EXPECT_EQ(All(admin(), Walk(admin(), unit, false, "Surname"), 1), change.by_surname);
      EXPECT_EQ(All(admin(), Walk(admin(), unit, true, "Surname"), 1), change.by_surname);
    }
  }
}

}  // namespace
}  // namespace dircli::testing
