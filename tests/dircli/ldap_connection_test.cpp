// LDAP connections on a server of the test's own: binding, refusals that stop at once, unsafe password files, and failover.
#include "dircli/ldap/ldap_connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "dircli/admin.h"
#include "dircli/ldap/ldap_account.h"
#include "tests/support/loopback_port.h"
#include "tests/support/slapd_server.h"

namespace dircli::ldap {
namespace {

using riviz::testing::LoopbackPort;
using riviz::testing::SlapdServer;
using riviz::testing::TempDir;

// Checks that opening a connection binds with the configured login, gives up as soon as a login is
// refused, and moves on when a server does not answer. Each test builds its settings through
// Config and hands them to LdapConnection::Open with the index of the server to begin at.
// LoopbackPort objects play servers that refuse or stay silent, and WhoAmI asks the real server
// which identity a bind produced. SetUp has to write the root password file first, because Config
// stores only its path and the file is read when the callback runs.
class LdapConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.WriteRootPasswordFile(root_password_file_); }

  // A tree on uris, logged in as the server's root with the password in password_file (the
  // root's own by default), which is read as the client reads a tree's password file.
  ServerConfig Config(std::vector<std::string> uris, std::string password_file = {}) const {
    ServerConfig config;
    config.uris = std::move(uris);
    config.base = server_.suffix();
    config.bind_dn = server_.root_dn();
    config.password_source = password_file.empty() ? root_password_file_ : password_file;
    // Copies the path that the line above has just set, so the callback holds its own string and
    // stays usable after config is copied or this function returns.
    config.read_password = [path = config.password_source](std::string* password) {
      std::string error;
      // A file that cannot be used is reported as a refused login, with ReadPasswordFile's own
      // text as the detail; the refusal test searches for that text.
      if (!admin::ReadPasswordFile(path, password, &error))
        return Status::Error(KR_ERR_ACCESS_DENIED, error);
      return Status::Ok();
    };
    config.timeout_seconds = 2;
    return config;
  }

  std::string WriteFile(const std::string& name, const std::string& text, mode_t mode) const {
    const std::string path = dir_.File(name);
    // The unnamed stream is destroyed at the end of this statement, so the text is on file before
    // the mode changes. Setting the mode afterwards gives the exact bits asked for, whatever the
    // umask.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // Must stay declared before root_password_file_, whose initializer calls dir_.File: members are
  // built in the order of declaration.
  TempDir dir_;
  SlapdServer server_;
  const std::string root_password_file_ = dir_.File("root.pw");
};

TEST_F(LdapConnectionTest, BindsAsTheLogin) {
  auto conn = LdapConnection::Open(Config({server_.uri()}), 0);
  ASSERT_TRUE(conn.ok()) << conn.status().detail();
  EXPECT_EQ((*conn)->uri(), server_.uri());
  auto who = WhoAmI(**conn);
  ASSERT_TRUE(who.ok()) << who.status().detail();
  EXPECT_EQ(*who, "dn:" + server_.root_dn());
}

TEST_F(LdapConnectionTest, RefusedLoginsStopBeforeAnotherServerIsTried) {
  // Each refusal has a silent server after the one that refuses (or first, where the refusal
  // must come before any server is asked): reaching it would show as a knock.
  struct Row {
    const char* what;
    std::string password;
    mode_t mode;
    // False puts the refusing server first, so a knock would mean the refusal was followed by
    // failover. True puts the silent one first, so a knock would mean that a server was contacted
    // before the password file was rejected.
    bool silent_first;
    const char* reason;
  };
  const Row kRows[] = {
      {"wrong password", "not-the-password-x9\n", 0600, false, "wrong name or password"},
      {"password file others may read", "not-the-password-x9\n", 0644, true, "chmod 600"},
      {"empty password", "\n", 0600, true, "the password is empty"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    LoopbackPort silent(LoopbackPort::Kind::kSilent);
    const std::string file = WriteFile("given.pw", row.password, row.mode);
    std::vector<std::string> uris = {server_.uri(), silent.uri()};
    if (row.silent_first) std::swap(uris[0], uris[1]);
    auto conn = LdapConnection::Open(Config(uris, file), 0);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.status().code(), KR_ERR_ACCESS_DENIED) << conn.status().detail();
    EXPECT_NE(conn.status().detail().find(row.reason), std::string::npos) << conn.status().detail();
    // The detail may say why the login failed but must not repeat the password, which the first
    // two rows write to the file.
    EXPECT_EQ(conn.status().detail().find("not-the-password"), std::string::npos);
    EXPECT_FALSE(silent.Knocked());
    ::unlink(file.c_str());
  }
}

TEST_F(LdapConnectionTest, ServersThatDoNotAnswerArePassedInOrderWrappingAround) {
  LoopbackPort down(LoopbackPort::Kind::kRefusing);
  LoopbackPort also_down(LoopbackPort::Kind::kRefusing);
  struct Row {
    const char* what;
    std::vector<std::string> uris;
    // Both numbers index uris as written, not the order of attempts. In the wrapping row the
    // search begins at 1, finds it down, goes round to 0 and reports 0.
    size_t first;
    size_t taken;
  };
  const Row kRows[] = {
      {"first down", {down.uri(), server_.uri()}, 0, 1},
      {"from the second, wrapping", {server_.uri(), down.uri()}, 1, 0},
      {"first two down", {down.uri(), also_down.uri(), server_.uri()}, 0, 2},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    auto conn = LdapConnection::Open(Config(row.uris), row.first);
    ASSERT_TRUE(conn.ok()) << conn.status().detail();
    EXPECT_EQ((*conn)->uri_index(), row.taken);
    EXPECT_EQ((*conn)->uri(), server_.uri());
    EXPECT_TRUE(WhoAmI(**conn).ok());
  }

  // With every server down there is no connection to return, and the error has to name each
  // address tried, not just the last.
  auto none = LdapConnection::Open(Config({down.uri(), also_down.uri()}), 0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.status().code(), KR_ERR_CONNECTION);
  EXPECT_NE(none.status().detail().find(down.uri()), std::string::npos) << none.status().detail();
  EXPECT_NE(none.status().detail().find(also_down.uri()), std::string::npos);
}

TEST_F(LdapConnectionTest, AServerThatTakesTheConnectionButNeverAnswersTimesOut) {
  LoopbackPort silent(LoopbackPort::Kind::kSilent);
  ServerConfig config = Config({silent.uri(), server_.uri()});
  // The silent server costs one whole timeout before the next is tried, so a short one keeps the
  // test quick.
  config.timeout_seconds = 1;
  auto conn = LdapConnection::Open(config, 0);
  ASSERT_TRUE(conn.ok()) << conn.status().detail();
  // Shows that the silent server was really tried and timed out, rather than skipped.
  EXPECT_TRUE(silent.Knocked());
  EXPECT_EQ((*conn)->uri_index(), 1u);
}

TEST_F(LdapConnectionTest, SaslExternalBindsByTheSocketsCredentials) {
  ServerConfig config = Config({server_.ldapi_uri()});
  // With no name and no password callback left, the identity can come only from the local socket.
  config.bind_dn.clear();
  config.read_password = nullptr;
  config.sasl_external = true;
  auto conn = LdapConnection::Open(config, 0);
  ASSERT_TRUE(conn.ok()) << conn.status().detail();
  auto who = WhoAmI(**conn);
  ASSERT_TRUE(who.ok()) << who.status().detail();
  // The test server maps the socket's owner, who runs the test, to its root.
  EXPECT_EQ(*who, "dn:" + server_.root_dn());
}

}  // namespace
}  // namespace dircli::ldap
