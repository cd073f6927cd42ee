// The test server fixture: reachable on loopback, its password kept out of its files, restartable on its data, and a mirror pair that replicates both ways.
#include "tests/support/slapd_server.h"

#include <gtest/gtest.h>
#include <ldap.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace riviz::testing {
namespace {

// A simple bind as dn with the password in password_file, and a base read of entry; the
// libldap result code of the first step that failed.
int BindAndRead(const std::string& uri, const std::string& dn, const std::string& password_file,
                const std::string& entry) {
  // The whole file is taken as the password, a trailing newline included, so a file given here
  // must end without one.
  std::ifstream in(password_file);
  std::string password((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LDAP* ld = nullptr;
  // This opens no connection: a server that is down shows up at the bind, as LDAP_SERVER_DOWN.
  int rc = ldap_initialize(&ld, uri.c_str());
  if (rc != LDAP_SUCCESS) return rc;
  // libldap speaks version 2 unless told otherwise, and slapd refuses version 2 binds by default.
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  timeval limit{2, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &limit);
  berval cred{password.size(), password.data()};
  rc = ldap_sasl_bind_s(ld, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
  if (rc == LDAP_SUCCESS) {
    LDAPMessage* result = nullptr;
    rc = ldap_search_ext_s(ld, entry.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0,
                           nullptr, nullptr, &limit, 1, &result);
    // A failed search can still hand back a message, so the result is freed whatever rc is.
    if (result) ldap_msgfree(result);
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  return rc;
}

// Takes three bytes at a time as a 24-bit group and cuts it into four 6-bit digits. A last group
// of n bytes is filled up with zero bits and gives n + 1 digits, then '=' up to four: "M" becomes
// "TQ==".
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j) group = group << 8 | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0u);
    for (size_t d = 0; d < 4; ++d) out.push_back(d <= n ? kDigits[(group >> (18 - 6 * d)) & 63] : '=');
  }
  return out;
}

// The forms a secret takes in a file: as it is, and base64-encoded (as slapd writes its LDIF)
// wherever in a value it starts; for base64, the digits that depend on the secret alone.
std::vector<std::string> FormsOf(const std::string& secret) {
  std::vector<std::string> forms = {secret};
  for (size_t lead = 0; lead < 3; ++lead) {
    std::string encoded = Base64(std::string(lead, '\0') + secret);
    // Digits that carry bits of the lead bytes are cut: 0, 2 or 3 of them for a lead of 0, 1 or 2.
    // One lead byte has 8 bits, so it fills the first digit and two bits of the second.
    size_t begin = (lead * 4 + 2) / 3;
    // Whole groups alone count, since the digits of a partial last group can change with the bytes
    // that follow. For a 16-byte secret and a lead of 1, 17 / 3 * 4 gives 20, so digits 2 to 19
    // are kept.
    size_t end = (lead + secret.size()) / 3 * 4;
    forms.push_back(encoded.substr(begin, end - begin));
  }
  return forms;
}

// Ends without the blank line that LDIF needs between entries, so two of these cannot simply be
// joined.
std::string Ou(const std::string& name, const std::string& suffix) {
  return "dn: ou=" + name + "," + suffix + "\nobjectClass: organizationalUnit\nou: " + name + "\n";
}

TEST(SlapdServerTest, RootBindsWithItsFileAndNoServerFileHoldsThePassword) {
  SlapdServer server;
  TempDir mine;
  const std::string password_file = mine.File("root.pw");
  server.WriteRootPasswordFile(password_file);
  struct stat st{};
  ASSERT_EQ(stat(password_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(server.uri().starts_with("ldap://127.0.0.1:")) << server.uri();

  server.Add(Ou("People", server.suffix()));
  EXPECT_EQ(BindAndRead(server.uri(), server.root_dn(), password_file, "ou=People," +
                        server.suffix()),
            LDAP_SUCCESS);
  std::ofstream(mine.File("wrong.pw")) << "not-it";
  EXPECT_EQ(BindAndRead(server.uri(), server.root_dn(), mine.File("wrong.pw"), server.suffix()),
            LDAP_INVALID_CREDENTIALS);

  std::ifstream in(password_file);
  const std::string password((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // FormsOf needs at least 3 bytes: a shorter secret gives an empty form, which find reports as
  // present in any file.
  ASSERT_GE(password.size(), 16u);
  for (const auto& file : std::filesystem::recursive_directory_iterator(server.folder())) {
    // The folder also holds the ldapi socket, which cannot be opened and read as a file.
    if (!file.is_regular_file()) continue;
    std::ifstream text(file.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << text.rdbuf();
    for (const std::string& form : FormsOf(password)) {
      EXPECT_EQ(bytes.str().find(form), std::string::npos) << file.path() << " holds " << form;
    }
  }
}

TEST(SlapdServerTest, StartAgainServesTheSameDataOnTheSamePort) {
  SlapdServer server;
  TempDir mine;
  server.WriteRootPasswordFile(mine.File("root.pw"));
  server.Add(Ou("Kept", server.suffix()));
  // A copy, since uri() returns a reference into the server and the check after Start() would
  // compare the string with itself.
  const std::string uri = server.uri();

  server.Stop();
  EXPECT_FALSE(server.running());
  EXPECT_EQ(BindAndRead(uri, server.root_dn(), mine.File("root.pw"), server.suffix()),
            LDAP_SERVER_DOWN);

  server.Start();
  EXPECT_EQ(server.uri(), uri);
  EXPECT_EQ(BindAndRead(uri, server.root_dn(), mine.File("root.pw"), "ou=Kept," +
                        server.suffix()),
            LDAP_SUCCESS);
}

TEST(SlapdServerTest, RefusedLdifThrowsWithTheToolsReason) {
  SlapdServer server;
  try {
    server.Add("dn: ou=Orphan,ou=Missing," + server.suffix() +
               "\nobjectClass: organizationalUnit\nou: Orphan\n");
    FAIL() << "an entry without its parent was added";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No such object"), std::string::npos) << e.what();
  }
}

TEST(SlapdMirrorPairTest, ChangesCrossBothWaysAndReachAServerThatWasDown) {
  SlapdMirrorPair pair;
  TempDir mine;
  pair.first().WriteRootPasswordFile(mine.File("root.pw"));
  const std::string root = pair.first().root_dn();
  const std::string suffix = pair.first().suffix();
  // Replication goes on after Add() returns, so the entry is polled for. Any failed read counts as
  // not there yet, and the deadline is looked at after a read, so at least one is made.
  auto arrives = [&](SlapdServer& server, const std::string& dn) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BindAndRead(server.uri(), root, mine.File("root.pw"), dn) != LDAP_SUCCESS) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };

  pair.first().Add(Ou("FromFirst", suffix));
  EXPECT_TRUE(arrives(pair.second(), "ou=FromFirst," + suffix));
  pair.second().Add(Ou("FromSecond", suffix));
  EXPECT_TRUE(arrives(pair.first(), "ou=FromSecond," + suffix));

  pair.first().Stop();
  // Written while the first server is down, so it can arrive there only by catching up with the
  // second after the restart.
  pair.second().Add(Ou("WhileDown", suffix));
  pair.first().Start();
  EXPECT_TRUE(arrives(pair.first(), "ou=WhileDown," + suffix)) << pair.first().LogTail();
}

}  // namespace
}  // namespace riviz::testing
