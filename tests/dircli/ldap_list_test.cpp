// Listings of an LDAP tree through the C API: relative names and information, layouts and containers, thousands of children streamed over small buffers, and closing a listing early.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/dircli/ldap_tree_fixture.h"

namespace dircli::testing {
namespace {

class LdapListTest : public LdapTreeFixture<2500> {
 protected:
  static void SetUpTestSuite() {
    LdapTreeFixture<2500>::SetUpTestSuite();
    AddMonitor();
  }

  static uint64_t Abandons() {
    return MonitorCounter("cn=Abandon,cn=Operations", "monitorOpCompleted");
  }

  // Waits (a few seconds at most) for the server to have completed more than before abandons.
  static bool AbandonSeenAfter(uint64_t before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Abandons() > before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static std::vector<std::string> BigNames() {
    std::vector<std::string> names;
    for (int i = 0; i < big_children(); ++i) {
      char room[32];
      std::snprintf(room, sizeof room, "CN=Room %04d", i);
      names.emplace_back(room);
    }
    return names;
  }
};

TEST_F(LdapListTest, ChildrenComeWithRelativeNamesAndTheirInformation) {
  KrContextHandle c = Ctx();
  std::vector<ReadEntry> people = ListAll(c, "OU=People", 0);
  std::set<std::string> names;
  for (const ReadEntry& e : people) names.insert(e.name);
  EXPECT_EQ(names, (std::set<std::string>{"CN=Pat Smith", "CN=Kim", "UniqueID=pete", "CN=Hostile",
                                          "CN=Alias to Pat"}));
  for (const ReadEntry& e : people) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(e.fields.empty());
    const bool alias = e.name == "CN=Alias to Pat";
    EXPECT_EQ(e.info.flags, alias ? KR_ENTRY_ALIAS : 0u);
    EXPECT_EQ(e.info.subordinateCount, 0u);
    EXPECT_GT(e.info.modificationTime, 0u);
    const char* layout = alias                      ? "Alias"
                         : e.name == "CN=Pat Smith" ? "User"
                         : e.name == "CN=Kim"       ? "Person"
                                                    : e.info.baseLayout;
    EXPECT_STREQ(e.info.baseLayout, layout);
  }
  // Below the root: containers, which have children (one or more, without counting them).
  for (const ReadEntry& e : ListAll(c, "[Root]", 0)) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.info.flags, KR_ENTRY_CONTAINER);
    EXPECT_EQ(e.info.subordinateCount, 1u);
    EXPECT_STREQ(e.info.baseLayout, "Organizational Unit");
  }
}

TEST_F(LdapListTest, LayoutAndContainerListingsTakeTheBaseLayoutOfEachChild) {
  KrContextHandle c = Ctx();
  struct Row {
    const char* parent;
    int which;
    const char* layout;
    std::set<std::string> names;
  };
  const Row kRows[] = {
      {"[Root]", 2, nullptr, {"OU=People", "OU=Groups", "OU=Big"}},
      {"OU=People", 2, nullptr, {}},
      // Users are persons too: the base layout is the most derived class.
      {"OU=People", 1, "User", {"CN=Pat Smith", "UniqueID=pete"}},
      {"OU=People", 1, "person", {"CN=Kim", "CN=Hostile"}},
      {"OU=People", 1, "Nope", {}},
      {"OU=Groups", 1, "Group", {"CN=Staff"}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.parent) + " " + std::to_string(row.which) + " " +
                 (row.layout ? row.layout : ""));
    std::set<std::string> names;
    for (const ReadEntry& e : ListAll(c, row.parent, row.which, row.layout)) names.insert(e.name);
    EXPECT_EQ(names, row.names);
  }
  LdapBuf out(4096);
  int32_t iteration = -1;
  EXPECT_EQ(KrDSListChildren(c, "OU=Nowhere", &iteration, out), KR_ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(iteration, -1);
}

TEST_F(LdapListTest, ALargeListingStreamsEveryChildOnceOverSmallBuffers) {
  KrContextHandle c = Ctx();
  const uint64_t sent_before = EntriesSent();
  LdapBuf out(1024), tiny(16);
  std::vector<std::string> names;
  int32_t iteration = -1;
  // The first entry does not fit: -649, and nothing is started.
  EXPECT_EQ(KrDSListChildren(c, "OU=Big", &iteration, tiny), KR_ERR_RESULT_TOO_SMALL);
  EXPECT_EQ(iteration, -1);
  int calls = 0;
  do {
    ASSERT_EQ(KrDSListChildren(c, "OU=Big", &iteration, out), KR_OK) << Detail(c);
    ++calls;
    for (const ReadEntry& e : Entries(c, out)) names.push_back(e.name);
    if (calls == 40) {
      // Halfway, a buffer too small fails and leaves the listing where it was.
      const int32_t kept = iteration;
      ASSERT_NE(kept, -1);
      EXPECT_EQ(KrDSListChildren(c, "OU=Big", &iteration, tiny), KR_ERR_RESULT_TOO_SMALL);
      EXPECT_EQ(iteration, kept);
      // Other work on the same connection meanwhile leaves the listing's search be.
      KrEntryInfo info{};
      EXPECT_EQ(KrDSReadEntryInfo(c, "CN=Room 0000.OU=Big", nullptr, &info), KR_OK) << Detail(c);
      EXPECT_EQ(ListAll(c, "OU=People", 0).size(), 5u);
    }
  } while (iteration != -1);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, BigNames());
  EXPECT_GT(calls, 100);  // about 20 children a buffer
  // Each child crossed the wire once: the pages of one search, not a search per buffer. The
  // slack: the page of the first, refused call (a thousand children), and the counters' own
  // reads.
  const uint64_t sent = EntriesSent() - sent_before;
  EXPECT_GE(sent, uint64_t(big_children()));
  EXPECT_LE(sent, uint64_t(big_children()) + 1000 + 100);
}

TEST_F(LdapListTest, PagesAreLargeWhateverTheBufferHolds) {
  KrContextHandle c = Ctx();
  ListAll(c, "OU=People", 0);  // the tree's schema, read on first use
  auto searches = [] { return MonitorCounter("cn=Search,cn=Operations", "monitorOpCompleted"); };
  const uint64_t before = searches();
  int calls = 0;
  EXPECT_EQ(ListAll(c, "OU=Big", 0, nullptr, 1024, &calls).size(), size_t(big_children()));
  EXPECT_GT(calls, 50);
  // Pages of a thousand children or more: three at most, whatever a buffer holds. The counter's
  // own read is one search more.
  EXPECT_LE(searches() - before - 1, 3u);
}

TEST_F(LdapListTest, ListingsOfOneThreadAtOnceEachGetEveryChild) {
  KrContextHandle a = Ctx(), b = Ctx();
  LdapBuf out(2048);
  std::vector<std::string> seen[2];
  int32_t iterations[2] = {-1, -1};
  bool done[2] = {false, false};
  // Both open before either ends, their calls taking turns.
  while (!done[0] || !done[1]) {
    for (int i = 0; i < 2; ++i) {
      if (done[i]) continue;
      ASSERT_EQ(KrDSListChildren(i ? b : a, "OU=Big", &iterations[i], out), KR_OK)
          << Detail(i ? b : a);
      for (const ReadEntry& e : Entries(i ? b : a, out)) seen[i].push_back(e.name);
      done[i] = iterations[i] == -1;
    }
  }
  for (auto& names : seen) {
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, BigNames());
  }
}

TEST_F(LdapListTest, AListingOutlivesTheConnectionItStartedOn) {
  KrContextHandle first = Ctx();
  LdapBuf out(2048);
  std::vector<std::string> names;
  int32_t iteration = -1;
  ASSERT_EQ(KrDSListChildren(first, "OU=Big", &iteration, out), KR_OK) << Detail(first);
  for (const ReadEntry& e : Entries(first, out)) names.push_back(e.name);
  ASSERT_NE(iteration, -1);
  // An edited configuration: the next context's call closes the thread's connection and
  // opens another.
  Configure(11);
  KrContextHandle second = Ctx();
  KrEntryInfo info{};
  ASSERT_EQ(KrDSReadEntryInfo(second, "OU=Big", nullptr, &info), KR_OK) << Detail(second);
  while (iteration != -1) {
    ASSERT_EQ(KrDSListChildren(first, "OU=Big", &iteration, out), KR_OK) << Detail(first);
    for (const ReadEntry& e : Entries(first, out)) names.push_back(e.name);
  }
  Configure(10);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, BigNames());
}

TEST_F(LdapListTest, ClosingAListingOrItsContextAbandonsItsSearch) {
  KrContextHandle c = Ctx();
  LdapBuf out(1024);
  int32_t iteration = -1;
  ASSERT_EQ(KrDSListChildren(c, "OU=Big", &iteration, out), KR_OK) << Detail(c);
  ASSERT_NE(iteration, -1);
  uint64_t before = Abandons();
  ASSERT_EQ(KrDSCloseIteration(c, iteration, KR_ITER_LIST), KR_OK);
  EXPECT_TRUE(AbandonSeenAfter(before));
  EXPECT_EQ(KrDSListChildren(c, "OU=Big", &iteration, out), KR_ERR_INVALID_REQUEST);

  KrContextHandle other = Ctx();
  iteration = -1;
  ASSERT_EQ(KrDSListChildren(other, "OU=Big", &iteration, out), KR_OK) << Detail(other);
  ASSERT_NE(iteration, -1);
  before = Abandons();
  ASSERT_EQ(KrDSFreeContext(other), KR_OK);
  EXPECT_TRUE(AbandonSeenAfter(before));

  // The connection serves the next listing as ever.
  EXPECT_EQ(ListAll(c, "OU=Big", 0, nullptr, 65536).size(), size_t(big_children()));
}

}  // namespace
}  // namespace dircli::testing
