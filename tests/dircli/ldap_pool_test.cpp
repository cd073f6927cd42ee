// The per-thread LDAP pool: one connection per tree and configuration, the next server after one that went away, and closing with the thread.
#include "dircli/ldap/ldap_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "dircli/ldap/ldap_account.h"
#include "tests/support/slapd_server.h"

namespace dircli::ldap {
namespace {

using riviz::testing::SlapdServer;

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

}  // namespace
}  // namespace dircli::ldap
