// Walks over a whole container by layout and name read the store at each step: the same order as a walk with its keys made, and every change seen.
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

  // A walk by "_BaseClass,_RDN" over every child of parent; with keys, counted first so that
  // they are made.
  KrIteratorHandle Walk(KrContextHandle c, const std::string& parent, bool with_keys) {
    KrIteratorHandle it = 0;
    EXPECT_EQ(KrDSItrCreateSearch(c, parent.c_str(), KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0,
                                  nullptr, nullptr, KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &it),
              KR_OK);
    if (with_keys) {
      uint32_t count = 0;
      EXPECT_EQ(KrDSItrCount(it, &count), KR_OK);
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

  // What a sequence of moves shows on a walk: each read's names, each type-down's and
  // skip's result, and the end flags, as one list of words.
  Names Trace(KrContextHandle c, KrIteratorHandle it) {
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
    const std::pair<const char*, uint32_t> type_downs[] = {
        {"user", KR_TYPEDOWN_AT_OR_AFTER},        {"User,cn=B", KR_TYPEDOWN_EXACT},
        {"user,cn=ann", KR_TYPEDOWN_AT_OR_AFTER}, {"Organizational", KR_TYPEDOWN_AT_OR_AFTER},
        {"group,CN=Grp", KR_TYPEDOWN_EXACT},      {"user,cn=bb", KR_TYPEDOWN_EXACT},
        {"zzz", KR_TYPEDOWN_AT_OR_AFTER},         {"", KR_TYPEDOWN_AT_OR_AFTER},
        {"Group, CN=B", KR_TYPEDOWN_AT_OR_AFTER}};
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
    return trace;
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

// Changes made to a unit made by MakeMix, in this process and in another.
struct WalkChange {
  const char* what;
  std::function<KrResult(KrContextHandle, const std::string& unit)> apply;
  Names after;  // the walk of the unit afterwards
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
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Ann", "CN=ann2", "CN=b", "CN=Bea", "CN=carl", "CN=Zed"}},
      {"add of another layout",
       [=](KrContextHandle c, const std::string& u) {
         return add(c, "OU=Aux." + u, "Organizational Unit");
       },
       {"CN=aaa", "CN=Grp", "OU=Aux", "OU=Sub", "CN=Ann", "CN=ann2", "CN=b", "CN=carl", "CN=Zed"}},
      {"remove",
       [](KrContextHandle c, const std::string& u) {
         return KrDSRemoveEntry(c, ("CN=b." + u).c_str());
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Ann", "CN=ann2", "CN=carl", "CN=Zed"}},
      {"rename",
       [](KrContextHandle c, const std::string& u) {
         return KrDSRenameEntry(c, ("CN=Zed." + u).c_str(), "CN=Abe", 1);
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Abe", "CN=Ann", "CN=ann2", "CN=b", "CN=carl"}},
      {"move out",
       [](KrContextHandle c, const std::string& u) {
         return KrDSMoveEntry(c, ("CN=Ann." + u).c_str(), "OU=Empty.O=Acme",
                              ("CN=Ann" + u.substr(3, 3)).c_str());
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=ann2", "CN=b", "CN=carl", "CN=Zed"}},
      {"move in",
       [](KrContextHandle c, const std::string& u) {
         return KrDSMoveEntry(c, ("CN=Deep.OU=Sub." + u).c_str(), u.c_str(), nullptr);
       },
       {"CN=aaa", "CN=Grp", "OU=Sub", "CN=Ann", "CN=ann2", "CN=b", "CN=carl", "CN=Deep", "CN=Zed"}},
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
    }
  }
}

}  // namespace
}  // namespace dircli::testing
