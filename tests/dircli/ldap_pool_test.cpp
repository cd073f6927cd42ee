// The per-thread LDAP pool: one connection per tree and configuration, the next server after one that went away, and closing with the thread.
#include "dircli/ldap/ldap_pool.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/ldap/ldap_account.h"
#include "tests/dircli/tree_contexts.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"

namespace dircli::ldap {
namespace {

// Allocations made while one lives are not reported as leaks (a no-op without the checker).
struct LeakCheckPaused {
#if defined(__SANITIZE_ADDRESS__)
  LeakCheckPaused() { __lsan_disable(); }
  ~LeakCheckPaused() { __lsan_enable(); }
#endif
};

using riviz::testing::SlapdServer;
using riviz::testing::TempDir;

// What descriptor fd is open on, as the process sees it ("socket:[inode]"); "" when closed.
std::string FdTarget(int fd) {
  char target[64] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

class LdapPoolTest : public ::testing::Test {
 protected:
  void TearDown() override { Drop("LAB"); }

  // An anonymous tree on both servers, in the given order.
  ServerConfig Config(const SlapdServer& first, const SlapdServer& second) const {
    ServerConfig config;
    config.uris = {first.uri(), second.uri()};
    config.base = first.suffix();
    config.timeout_seconds = 2;
    return config;
  }

  SlapdServer a_;
  SlapdServer b_;
};

TEST_F(LdapPoolTest, AServerGoneMidSessionFailsOnceThenTheNextServerTakesOver) {
  const ServerConfig config = Config(a_, b_);
  auto first = Acquire("LAB", config);
  ASSERT_TRUE(first.ok()) << first.status().detail();
  EXPECT_EQ((*first)->uri(), a_.uri());
  ASSERT_TRUE(WhoAmI(**first).ok());

  a_.Stop();
  auto lost = WhoAmI(**first);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.status().code(), KR_ERR_CONNECTION);
  EXPECT_NE(lost.status().detail().find("the LDAP server " + a_.uri() + " does not answer"),
            std::string::npos)
      << lost.status().detail();
  EXPECT_NE(lost.status().detail().find("the next call tries again"), std::string::npos);
  EXPECT_TRUE((*first)->broken());

  auto second = Acquire("lab", config);
  ASSERT_TRUE(second.ok()) << second.status().detail();
  EXPECT_EQ((*second)->uri(), b_.uri());
  EXPECT_TRUE(WhoAmI(**second).ok());

  // From the last server the next one is the first again.
  a_.Start();
  b_.Stop();
  EXPECT_FALSE(WhoAmI(**second).ok());
  auto third = Acquire("LAB", config);
  ASSERT_TRUE(third.ok()) << third.status().detail();
  EXPECT_EQ((*third)->uri(), a_.uri());
  EXPECT_TRUE(WhoAmI(**third).ok());
}

TEST_F(LdapPoolTest, OneConnectionPerConfigurationOfTheTree) {
  auto first = Acquire("LAB", Config(a_, b_));
  ASSERT_TRUE(first.ok()) << first.status().detail();
  auto again = Acquire("LAB", Config(a_, b_));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);

  // An edited configuration (the servers the other way round) takes a fresh connection.
  auto edited = Acquire("LAB", Config(b_, a_));
  ASSERT_TRUE(edited.ok()) << edited.status().detail();
  EXPECT_EQ((*edited)->uri(), b_.uri());
  EXPECT_TRUE(WhoAmI(**edited).ok());
}

TEST_F(LdapPoolTest, AThreadsConnectionsCloseWhenItEnds) {
  int fd = -1;
  std::string socket;
  std::thread worker([&] {
    auto conn = Acquire("LAB", Config(a_, b_));
    ASSERT_TRUE(conn.ok()) << conn.status().detail();
    ASSERT_TRUE(WhoAmI(**conn).ok());
    ldap_get_option((*conn)->get(), LDAP_OPT_DESC, &fd);
    socket = FdTarget(fd);
  });
  worker.join();
  ASSERT_TRUE(socket.starts_with("socket:")) << socket;
  EXPECT_NE(FdTarget(fd), socket);
}

// The client on a tree whose two servers hold the same entries: whatever the call that finds the
// first server gone, it says so and the next call goes to the second. Each case has a tree of
// its own (both servers, first to second), so it starts on a fresh connection to the first.
class LdapFailoverTest : public ::testing::Test {
 protected:
  static constexpr int kRooms = 2500;  // more than the pages a listing keeps ahead

  void SetUp() override {
    std::string ldif =
        "dn: ou=Big," + a_.suffix() + "\nobjectClass: organizationalUnit\nou: Big\n\n";
    for (int i = 0; i < kRooms; ++i) {
      char room[32];
      std::snprintf(room, sizeof room, "Room %04d", i);
      ldif += "dn: cn=" + std::string(room) + ",ou=Big," + a_.suffix() +
              "\nobjectClass: organizationalRole\ncn: " + room + "\n\n";
    }
    a_.Add(ldif);
    b_.Add(ldif);
    admin::ClientConfig config;
    for (const char* name : {"LIST", "SEARCH", "READ", "WALK"}) {
      admin::TreeConfig tree;
      tree.name = name;
      tree.ldap_uris = {a_.uri(), b_.uri()};
      tree.ldap_base = a_.suffix();
      tree.timeout_seconds = 5;
      config.trees.push_back(tree);
    }
    ::dircli::testing::TreeContexts::Save(dir_.File("client.conf"), config);
  }

  void TearDown() override {
    for (const char* name : {"LIST", "SEARCH", "READ", "WALK"}) Drop(name);
  }

  KrContextHandle Ctx(const char* tree) { return contexts_.Open(tree); }
  static std::string Detail(KrContextHandle c) { return ::dircli::testing::TreeContexts::Detail(c); }

  static uint32_t EntriesIn(KrContextHandle c, KrBufferHandle out) {
    uint32_t count = 0;
    EXPECT_EQ(KrDSGetEntryCount(c, out, &count), KR_OK);
    return count;
  }

  TempDir dir_;
  SlapdServer a_;
  SlapdServer b_;
  ::dircli::testing::TreeContexts contexts_;  // last, so its contexts go before the server
};

TEST_F(LdapFailoverTest, EveryCallThatFindsTheServerGoneSaysSoAndTheNextGoesToTheNextServer) {
  // One call of the kind on ctx: Step(ctx, fresh) starts it anew when fresh, else carries on
  // what the last call left (a listing's iteration, a walk's place); *entries counts what it
  // handed out.
  struct Case {
    const char* tree;
    std::function<KrResult(KrContextHandle, bool fresh, uint32_t* entries)> step;
  };
  int32_t iteration = -1;
  KrIteratorHandle walk = 0;
  KrBufferHandle out = 0;
  ASSERT_EQ(KrDSAllocBuffer(1024, &out), KR_OK);  // a few entries at a time
  const Case cases[] = {
      {"LIST",
       [&](KrContextHandle c, bool fresh, uint32_t* n) {
         if (fresh) iteration = -1;
         KrResult r = KrDSListChildren(c, "OU=Big", &iteration, out);
         *n = r == KR_OK ? EntriesIn(c, out) : 0;
         return r;
       }},
      {"SEARCH",
       [&](KrContextHandle c, bool fresh, uint32_t* n) {
         if (fresh) iteration = -1;
         KrResult r =
             KrDSSearch(c, "OU=Big", KR_SCOPE_SUBTREE, KR_INFO_NAMES, 0, 0, 0, &iteration, out);
         *n = r == KR_OK ? EntriesIn(c, out) : 0;
         return r;
       }},
      {"READ",
       [&](KrContextHandle c, bool, uint32_t* n) {
         int32_t once = -1;
         KrResult r =
             KrDSReadEntry(c, "CN=Room 0007.OU=Big", KR_INFO_NAMES_VALUES, 1, 0, &once, out);
         *n = r == KR_OK ? 1 : 0;
         return r;
       }},
      {"WALK",
       [&](KrContextHandle c, bool fresh, uint32_t* n) {
         if (fresh) {
           if (walk) KrDSItrDestroy(walk);
           walk = 0;
           KrResult r = KrDSItrCreateSearch(c, "OU=Big", KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0,
                                            "CN", "CN", KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &walk);
           if (r != KR_OK) return r;
         }
         int32_t once = -1;
         KrResult r = KrDSItrGetNext(walk, 8, &once, out);
         *n = r == KR_OK ? EntriesIn(c, out) : 0;
         return r;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tree);
    if (!a_.running()) a_.Start();
    KrContextHandle c = Ctx(k.tree);
    uint32_t entries = 0;
    ASSERT_EQ(k.step(c, true, &entries), KR_OK) << Detail(c);
    ASSERT_GT(entries, 0u);

    a_.Stop();
    // What a listing or walk already holds may still come; the first call that needs the
    // server says it is gone, and nothing else. In some timings libldap keeps one request
    // element of a search whose server went away (80 bytes, seen under the leak checker
    // only); what the client allocates meanwhile is still checked by the rest of the suite.
    uint32_t handed = entries;
    KrResult lost = KR_OK;
    {
      [[maybe_unused]] LeakCheckPaused paused;
      for (int call = 0; call < kRooms && lost == KR_OK; ++call) {
        lost = k.step(c, false, &entries);
        handed += entries;
      }
    }
    EXPECT_EQ(lost, KR_ERR_CONNECTION) << Detail(c);
    EXPECT_LT(handed, uint32_t{kRooms}) << "the server was not needed before the end";
    EXPECT_NE(Detail(c).find("the LDAP server " + a_.uri() + " does not answer"), std::string::npos)
        << Detail(c);

    // The next call is answered by the second server; a walk carries on after the entries it
    // handed out, the failed read having moved it nowhere.
    const bool walk_on = std::string_view(k.tree) == "WALK";
    ASSERT_EQ(k.step(c, !walk_on, &entries), KR_OK) << Detail(c);
    ASSERT_GT(entries, 0u);
    if (walk_on) {
      char name[KR_MAX_DN_BYTES] = {};
      uint32_t fields = 0;
      ASSERT_EQ(KrDSGetEntryName(c, out, name, &fields, nullptr), KR_OK);
      char next[32];
      std::snprintf(next, sizeof next, "CN=Room %04u.", handed);
      EXPECT_TRUE(std::string_view(name).starts_with(next)) << name << " after " << handed;
    }
  }
  if (walk) KrDSItrDestroy(walk);
  KrDSFreeBuffer(out);
  // libldap wrote to sockets whose server had gone: that raised no SIGPIPE that ends us.
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace dircli::ldap
