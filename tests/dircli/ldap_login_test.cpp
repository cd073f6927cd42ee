// Logins on an LDAP tree through the C API: who is bound, password changes and checks on the server, and a server that goes away.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "tests/dircli/tree_contexts.h"
#include "tests/support/slapd_server.h"

namespace {

using riviz::testing::SlapdServer;
using riviz::testing::TempDir;

// Gives "pw-" and 16 random hex digits, 19 characters in all, which is well under the 511 the
// length test still gets through. Two calls practically never agree, so a check that must be
// refused cannot pass because two passwords happen to match.
std::string RandomPassword() {
  std::random_device random;
  std::string text = "pw-";
  for (int i = 0; i < 16; ++i) text += "0123456789abcdef"[random() % 16];
  return text;
}

// Gives each test its own server and four trees on it that differ in base and login. LAB, the
// default of Ctx, logs in as the administrator, ANON without a name, PEOPLE as the administrator
// over a smaller base, and PAT as an ordinary entry.
class LdapLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Add("dn: ou=People," + server_.suffix() +
                "\nobjectClass: organizationalUnit\nou: People\n\n"
                "dn: cn=Pat," +
                server_.suffix() + "\nobjectClass: person\ncn: Pat\nsn: Pat\nuserPassword: " +
                SlapdServer::SshaHash(pat_password_) + "\n");
    const std::string root_password = dir_.File("root.pw");
    server_.WriteRootPasswordFile(root_password);
    dircli::admin::ClientConfig config;
    // Without login, login_dn and password_file keep their defaults, which is what makes ANON
    // anonymous.
    auto tree = [&](std::string name, std::string base, bool login) {
      dircli::admin::TreeConfig t;
      t.name = std::move(name);
      t.ldap_uris = {server_.uri()};
      t.ldap_base = std::move(base);
      if (login) {
        t.login_dn = server_.root_dn();
        t.password_file = root_password;
      }
      t.timeout_seconds = 2;
      return t;
    };
    // PAT has to stay last: the lines below reach it through back() and replace the
    // administrator's login that the helper gave it.
    config.trees = {tree("LAB", server_.suffix(), true), tree("ANON", server_.suffix(), false),
                    tree("PEOPLE", "ou=People," + server_.suffix(), true),
                    tree("PAT", server_.suffix(), true)};
    // Pat logs in with a password the server does not hold yet.
    config.trees.back().login_dn = "cn=Pat," + server_.suffix();
    config.trees.back().password_file = pat_password_file_;
    // The temporary stream closes at the end of this statement, so the password is on disk before
    // the mode is set and before a test opens a context.
    std::ofstream(pat_password_file_) << pat_next_password_ << "\n";
    ::chmod(pat_password_file_.c_str(), 0600);
    dircli::testing::TreeContexts::Save(dir_.File("client.conf"), config);
  }

  KrContextHandle Ctx(const char* tree = "LAB") { return contexts_.Open(tree); }
  static std::string Detail(KrContextHandle c) { return dircli::testing::TreeContexts::Detail(c); }

  // Members are built in this order, and pat_password_file_ calls dir_.File, so dir_ must stay
  // above it.
  TempDir dir_;
  SlapdServer server_;
  const std::string pat_password_ = RandomPassword();
  // The server starts with pat_password_, hashed into Pat's entry by SetUp, while the password
  // file holds this one. PAT logins therefore fail until a test sets this password on the server.
  const std::string pat_next_password_ = RandomPassword();
  const std::string pat_password_file_ = dir_.File("pat.pw");
  dircli::testing::TreeContexts contexts_;  // last, so its contexts go before the server
};

TEST_F(LdapLoginTest, WhoAmIShowsTheBoundNameAsTheClientNamesIt) {
  struct Row {
    const char* tree;
    std::string name;
  };
  // The administrator's entry lies directly below LAB's base, so the base is dropped and the rest
  // is written the client's way.
  const Row kRows[] = {
      {"LAB", "CN=admin"},
      {"ANON", "[Public]"},
      // Bound as a name outside the tree's base: its LDAP name.
      {"PEOPLE", server_.root_dn()},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.tree);
    KrContextHandle c = Ctx(row.tree);
    char name[KR_MAX_DN_BYTES] = {};
    ASSERT_EQ(KrDSWhoAmI(c, name), KR_OK) << Detail(c);
    EXPECT_EQ(std::string(name), row.name);
  }
}

TEST_F(LdapLoginTest, PasswordsChangeAndVerifyOnTheServer) {
  KrContextHandle c = Ctx();
  const char* pat = "CN=Pat";
  const std::string changed = RandomPassword();
  const std::string generated = RandomPassword();
  // This must hold first: the refusals below prove something only if the right password is
  // accepted.
  ASSERT_EQ(KrDSVerifyPassword(c, 0, pat, pat_password_.c_str()), KR_OK) << Detail(c);
  EXPECT_EQ(KrDSVerifyPassword(c, 0, pat, "wrong"), KR_ERR_ACCESS_DENIED);
  // In LDAP a simple bind with a name and an empty password is an unauthenticated bind, which a
  // server may answer with success. It must not count here as a password that matched.
  EXPECT_EQ(KrDSVerifyPassword(c, 0, pat, ""), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(KrDSVerifyPassword(c, 0, "CN=Nobody", pat_password_.c_str()), KR_ERR_ENTRY_NOT_FOUND);

  EXPECT_EQ(KrDSChangePassword(c, 0, pat, "wrong", changed.c_str()), KR_ERR_ACCESS_DENIED);
  // The detail has to say which of the two passwords was wrong, but must not repeat the new one,
  // since details can end up in messages and logs.
  EXPECT_NE(Detail(c).find("old password is wrong"), std::string::npos) << Detail(c);
  EXPECT_EQ(Detail(c).find(changed), std::string::npos);
  // The refused change left the old password in force.
  EXPECT_EQ(KrDSVerifyPassword(c, 0, pat, pat_password_.c_str()), KR_OK);

  ASSERT_EQ(KrDSChangePassword(c, 0, pat, pat_password_.c_str(), changed.c_str()), KR_OK)
      << Detail(c);
  EXPECT_EQ(KrDSVerifyPassword(c, 0, pat, changed.c_str()), KR_OK);
  EXPECT_EQ(KrDSVerifyPassword(c, 0, pat, pat_password_.c_str()), KR_ERR_ACCESS_DENIED);

  // No old password is passed here: the administrator's login is enough to replace it. As after
  // the change above, the new password must work and the one before it must stop working.
  ASSERT_EQ(KrDSGenerateKeyPair(c, pat, generated.c_str(), 0), KR_OK) << Detail(c);
  EXPECT_EQ(KrDSVerifyPassword(c, 0, pat, generated.c_str()), KR_OK);
  EXPECT_EQ(KrDSVerifyPassword(c, 0, pat, changed.c_str()), KR_ERR_ACCESS_DENIED);

  // The checks bound connections of their own: the context is still the administrator.
  char name[KR_MAX_DN_BYTES] = {};
  ASSERT_EQ(KrDSWhoAmI(c, name), KR_OK);
  EXPECT_STREQ(name, "CN=admin");
}

TEST_F(LdapLoginTest, ARefusedLoginIsRememberedUntilItsPasswordFileChanges) {
  KrContextHandle pat = Ctx("PAT");
  char name[KR_MAX_DN_BYTES] = {};
  // The server answers this first login itself and refuses it, as the file holds
  // pat_next_password_ and the entry still has pat_password_.
  EXPECT_EQ(KrDSWhoAmI(pat, name), KR_ERR_ACCESS_DENIED);
  EXPECT_NE(Detail(pat).find("wrong name or password"), std::string::npos) << Detail(pat);
  // The server takes the file's password from now on, but retries with the same file are
  // not sent: a server that locks out guessers would count each one.
  KrContextHandle admin = Ctx();
  ASSERT_EQ(KrDSGenerateKeyPair(admin, "CN=Pat", pat_next_password_.c_str(), 0), KR_OK)
      << Detail(admin);
  EXPECT_EQ(KrDSWhoAmI(pat, name), KR_ERR_ACCESS_DENIED);
  ::chmod(pat_password_file_.c_str(), 0400);
  // The chmod leaves the file's content and modification time alone and moves its mode and status
  // change time. That is enough for the login to be sent again, and now it succeeds.
  ASSERT_EQ(KrDSWhoAmI(pat, name), KR_OK) << Detail(pat);
  EXPECT_STREQ(name, "CN=Pat");
}

TEST_F(LdapLoginTest, APasswordTooLongIsRefusedBeforeTheServerIsAsked) {
  KrContextHandle c = Ctx();
  char name[KR_MAX_DN_BYTES] = {};
  // Connects while the server is up, so that the calls below start from a context that is already
  // logged in.
  ASSERT_EQ(KrDSWhoAmI(c, name), KR_OK) << Detail(c);
  // With the server gone, anything sent would answer KR_ERR_CONNECTION.
  server_.Stop();
  const std::string longest(511, 'x'), too_long(512, 'x');
  EXPECT_EQ(KrDSGenerateKeyPair(c, "CN=Pat", too_long.c_str(), 0), KR_ERR_PASSWORD_TOO_LONG);
  EXPECT_EQ(KrDSChangePassword(c, 0, "CN=Pat", pat_password_.c_str(), too_long.c_str()),
            KR_ERR_PASSWORD_TOO_LONG);
  // 511 characters pass the length check, so this call does reach for the server and finds it
  // gone. That shows the limit lies between 511 and 512, and that the two refusals above came from
  // the length.
  EXPECT_EQ(KrDSGenerateKeyPair(c, "CN=Pat", longest.c_str(), 0), KR_ERR_CONNECTION);
}

TEST_F(LdapLoginTest, AServerGoneAnswersConnectionOnceThenTheNextCallReconnects) {
  KrContextHandle c = Ctx();
  char name[KR_MAX_DN_BYTES] = {};
  ASSERT_EQ(KrDSWhoAmI(c, name), KR_OK) << Detail(c);
  server_.Stop();
  // A server is listening again at the same address, but the context still holds the connection
  // that died with the old one.
  server_.Start();
  // The call that meets the dead connection reports it and is not quietly repeated, although a new
  // connection would have worked.
  EXPECT_EQ(KrDSWhoAmI(c, name), KR_ERR_CONNECTION);
  EXPECT_NE(Detail(c).find("the LDAP server " + server_.uri() + " does not answer"),
            std::string::npos)
      << Detail(c);
  EXPECT_NE(Detail(c).find("the next call tries again"), std::string::npos);
  ASSERT_EQ(KrDSWhoAmI(c, name), KR_OK) << Detail(c);
  EXPECT_STREQ(name, "CN=admin");
}

}  // namespace
