// Client configuration: parsing and its errors, saving and reading back, change detection, password
// files.
#include "dircli/client_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace dircli {
namespace {

using riviz::testing::TempDir;

// Replaces the file's text and gives it exactly this mode. The mode is set by chmod because a new
// file's mode depends on the umask and an existing file keeps the one it had. A failed assertion
// here returns from the helper, not from the test that called it.
void WriteFile(const std::string& path, std::string_view text, mode_t mode = 0600) {
  {
    // The inner block closes the stream, so the text is written out before the mode changes and
    // before the caller loads the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Points KTR_CLIENT_CONFIG at a file for one test and puts the old value back.
class ScopedConfigEnv {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer that
  // getenv returned.
  explicit ScopedConfigEnv(const std::string& path) {
    if (const char* old = std::getenv("KTR_CLIENT_CONFIG")) old_ = old;
    ::setenv("KTR_CLIENT_CONFIG", path.c_str(), 1);
  }
  // A variable that was not set is removed again rather than left empty.
  ~ScopedConfigEnv() {
    if (old_) {
      ::setenv("KTR_CLIENT_CONFIG", old_->c_str(), 1);
    } else {
      ::unsetenv("KTR_CLIENT_CONFIG");
    }
  }

 private:
  // Empty when the variable was not set, which is different from being set to an empty string.
  std::optional<std::string> old_;
};

// The text mixes what the parser has to accept: both comment signs, a blank line, keys with and
// without spaces around the equals sign, extra blanks inside a header and CRLF line ends.
TEST(ClientConfigTest, ParsesSectionsCommentsAndRelativePaths) {
  TempDir dir;
  const std::string path = dir.File("client.conf");
  WriteFile(path,
            "# trees of this machine\n"
            "  ; another comment\n"
            "[client]\n"
            "default-tree = acme\n"
            "default-context=O=Acme\n"
            "\n"
            "[tree ACME]\n"
            "store = stores/acme.ktr\n"
            "login = CN=Admin.O=Acme\n"
            "password-file = /secrets/admin.pw\n"
            "[ tree  Lab ]\r\n"
            "store = /var/lib/lab.ktr\r\n");
  ClientConfig config;
  std::string error;
  ASSERT_TRUE(LoadClientConfig(path, &config, &error)) << error;
  // The default tree is kept as written although the section says ACME; the two match because tree
  // names are compared without regard to case.
  EXPECT_EQ(config.default_tree, "acme");
  EXPECT_EQ(config.default_context, "O=Acme");
  ASSERT_EQ(config.trees.size(), 2u);
  EXPECT_EQ(config.trees[0].name, "ACME");
  // A relative store counts from the folder of the configuration file, not from the working
  // directory. The absolute paths in this file come back unchanged.
  EXPECT_EQ(config.trees[0].store_path, (dir.path() / "stores/acme.ktr").string());
  EXPECT_EQ(config.trees[0].login_dn, "CN=Admin.O=Acme");
  EXPECT_EQ(config.trees[0].password_file, "/secrets/admin.pw");
  // Blanks around and inside the header are dropped along with the carriage return, so the name is
  // exactly "Lab".
  EXPECT_EQ(config.trees[1].name, "Lab");
  EXPECT_EQ(config.trees[1].store_path, "/var/lib/lab.ktr");
  EXPECT_TRUE(config.trees[1].login_dn.empty());

  ASSERT_NE(config.FindTree("acme"), nullptr);
  EXPECT_EQ(config.FindTree("acme")->name, "ACME");
  // The result points into config.trees itself, so it does not outlive the configuration or a
  // change that moves the vector's elements.
  EXPECT_EQ(config.FindTree("LAB"), &config.trees[1]);
  // The whole name has to match; a leading part of ACME is not enough.
  EXPECT_EQ(config.FindTree("AC"), nullptr);
}

TEST(ClientConfigTest, MissingFileIsEmpty) {
  TempDir dir;
  ClientConfig config;
  // Set beforehand to show that a load replaces what the object held. A missing file counts as
  // success with an empty configuration, not as an error.
  config.default_tree = "stale";
  std::string error;
  ASSERT_TRUE(LoadClientConfig(dir.File("none.conf"), &config, &error));
  EXPECT_TRUE(config.trees.empty());
  EXPECT_TRUE(config.default_tree.empty());
}

TEST(ClientConfigTest, MalformedFilesFailWithTheLineNumber) {
  struct Row {
    const char* name;
    const char* text;
    const char* expected;  // "<line>: <part of the reason>"
  };
  const Row kRows[] = {
      {"key outside a section", "store = x\n", ":1: 'store' outside a section"},
      {"unknown section", "\n[server]\n", ":2: unknown section [server]"},
      {"unclosed header", "[client\n", ":1: section header without ']'"},
      {"no equals sign", "[client]\ndefault-tree\n", ":2: expected 'key = value'"},
      {"unknown client key", "[client]\ncolour = red\n", ":2: unknown key 'colour' in [client]"},
      {"unknown tree key", "[tree A]\nstore = a\nport = 1\n", ":3: unknown key 'port' in [tree A]"},
      {"key twice", "[tree A]\nstore = a\nstore = b\n", ":3: 'store' given twice"},
      {"empty value", "[tree A]\nstore =\n", ":2: 'store' has no value"},
      {"tree twice, other case", "[tree A]\nstore = a\n[tree a]\nstore = b\n",
       ":3: tree 'a' appears twice"},
      {"empty tree name", "[tree ]\n", ":1: a tree name may not be empty"},
      {"dotted tree name", "[tree a.b]\n", ":1: tree name 'a.b' may not hold"},
      {"tree without store", "[tree A]\nlogin = CN=X\npassword-file = p\n",
       ":1: tree 'A' names no store"},
      {"login without password file", "[tree A]\nstore = a\nlogin = CN=X\n",
       ":1: tree 'A' has a login but no"},
      {"password file without login", "[tree A]\nstore = a\npassword-file = p\n",
       ":1: tree 'A' has a password-file but no login"},
      {"unknown default tree", "[client]\ndefault-tree = B\n[tree A]\nstore = a\n",
       ":2: default-tree 'B' is not"},
      {"second client section", "[client]\n[client]\n", ":2: second [client]"},
      {"password in the file", "[tree A]\npassword = hunter2\n", ":2: passwords do not belong"},
      {"store and LDAP servers", "[tree A]\nstore = a\nldap-uri = ldap://h\nldap-base = o=A\n",
       ":1: tree 'A' names both a store and LDAP servers"},
      {"LDAP setting on a store tree", "[tree A]\nstore = a\nstarttls = true\n",
       ":1: tree 'A' has a store; ldap-base"},
      {"LDAP servers without a base", "[tree A]\nldap-uri = ldap://h\n",
       ":1: tree 'A' names LDAP servers but no ldap-base"},
      {"not an LDAP URI", "[tree A]\nldap-uri = http://h\n",
       ":2: ldap-uri 'http://h' is not an ldap://"},
      {"flag neither true nor false", "[tree A]\nldap-uri = ldap://h\nstarttls = yes\n",
       ":3: 'starttls' is true or false"},
      {"timeout of no seconds", "[tree A]\nldap-uri = ldap://h\ntimeout = 0\n",
       ":3: timeout is whole seconds"},
      {"timeout not a number", "[tree A]\nldap-uri = ldap://h\ntimeout = 5s\n",
       ":3: timeout is whole seconds"},
      {"StartTLS on TLS", "[tree A]\nldap-uri = ldaps://h\nldap-base = o=A\nstarttls = true\n",
       ":1: tree 'A': starttls is for ldap:// servers"},
      {"SASL EXTERNAL with a login",
       "[tree A]\nldap-uri = ldapi:///\nldap-base = o=A\nsasl-external = true\n"
       "login = cn=x\npassword-file = p\n",
       ":1: tree 'A' binds by sasl-external, which takes no login"},
      {"LDAP login without password file",
       "[tree A]\nldap-uri = ldap://h\nldap-base = o=A\nlogin = cn=x\n",
       ":1: tree 'A' has a login but no password-file"},
  };
  TempDir dir;
  const std::string path = dir.File("client.conf");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    WriteFile(path, row.text);
    ClientConfig config;
    std::string error;
    EXPECT_FALSE(LoadClientConfig(path, &config, &error));
    // The expected text begins with a colon, so joined to the path it checks the full "path:line:
    // reason" form.
    EXPECT_NE(error.find(path + row.expected), std::string::npos) << error;
    // Matters for the row with a password in the file: the message must say what is wrong without
    // repeating the value.
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    // The message stays on one line whatever the file held.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(ClientConfigTest, SaveReadsBackOwnerOnlyAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("sub/ktr/client.conf");  // folders made on the way
  ClientConfig config;
  config.default_tree = "ACME";
  config.default_context = "O=Acme";
  // The fields are given in the order name, store, login, password file. The second tree has
  // neither login nor password file, which is allowed; one without the other is not.
  config.trees.push_back({"ACME", "/stores/acme.ktr", "CN=Admin.O=Acme", "/secrets/admin.pw"});
  config.trees.push_back({"Lab", "/stores/lab.ktr", "", ""});
  std::string error;
  ASSERT_TRUE(SaveClientConfig(path, config, &error)) << error;

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The folder is new, so these permissions come from the save itself and not from an earlier
  // file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Counts the entries of the folder: one means that client.conf is there and nothing used on the
  // way to writing it was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("sub/ktr")),
                          std::filesystem::directory_iterator()),
            1);

  ClientConfig back;
  ASSERT_TRUE(LoadClientConfig(path, &back, &error)) << error;
  EXPECT_EQ(back.default_tree, "ACME");
  EXPECT_EQ(back.default_context, "O=Acme");
  ASSERT_EQ(back.trees.size(), 2u);
  // Field by field, so a failure names the tree and the value that did not survive the round trip.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(config.trees[i].name);
    EXPECT_EQ(back.trees[i].name, config.trees[i].name);
    EXPECT_EQ(back.trees[i].store_path, config.trees[i].store_path);
    EXPECT_EQ(back.trees[i].login_dn, config.trees[i].login_dn);
    EXPECT_EQ(back.trees[i].password_file, config.trees[i].password_file);
  }
}

TEST(ClientConfigTest, LdapTreesReadBackWithEveryServerInOrder) {
  TempDir dir;
  const std::string path = dir.File("client.conf");
  ClientConfig config;
  config.default_tree = "Corp";
  TreeConfig corp;
  corp.name = "Corp";
  // Three forms of URI: without a port, with a port and a final slash, and a socket path in
  // percent encoding. They must come back as written and in this order, so saving may not
  // normalise them.
  corp.ldap_uris = {"ldap://ldap1.corp.example", "ldaps://ldap2.corp.example:6360/",
                    "ldapi://%2Frun%2Fslapd%2Fldapi/"};
  corp.ldap_base = "dc=corp,dc=example";
  corp.login_dn = "cn=admin,dc=corp,dc=example";
  corp.password_file = "/secrets/corp.pw";
  corp.ca_file = "/etc/ssl/corp-ca.pem";
  corp.timeout_seconds = 3;
  // Its own tree, because sasl_external takes no login and so cannot be combined with the settings
  // of Corp.
  TreeConfig local;
  local.name = "Local";
  local.ldap_uris = {"ldapi:///"};
  local.ldap_base = "o=Local";
  local.sasl_external = true;
  TreeConfig tls;
  tls.name = "Tls";
  tls.ldap_uris = {"ldap://h"};
  tls.ldap_base = "o=Tls";
  tls.starttls = true;
  // A store tree among the LDAP trees shows that the settings of one kind do not spill over into
  // the other.
  config.trees = {corp, local, tls, TreeConfig{"Store", "/stores/s.ktr", "", ""}};
  std::string error;
  ASSERT_TRUE(SaveClientConfig(path, config, &error)) << error;

  ClientConfig back;
  ASSERT_TRUE(LoadClientConfig(path, &back, &error)) << error;
  // Fatal, since the loop indexes both lists by the same number.
  ASSERT_EQ(back.trees.size(), config.trees.size());
  for (size_t i = 0; i < config.trees.size(); ++i) {
    const TreeConfig& want = config.trees[i];
    const TreeConfig& got = back.trees[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.store_path, want.store_path);
    EXPECT_EQ(got.ldap_uris, want.ldap_uris);
    EXPECT_EQ(got.ldap_base, want.ldap_base);
    EXPECT_EQ(got.login_dn, want.login_dn);
    EXPECT_EQ(got.password_file, want.password_file);
    EXPECT_EQ(got.sasl_external, want.sasl_external);
    EXPECT_EQ(got.starttls, want.starttls);
    EXPECT_EQ(got.ca_file, want.ca_file);
    EXPECT_EQ(got.timeout_seconds, want.timeout_seconds);
    // Not a stored setting but an answer of the tree, which must be the same before and after.
    EXPECT_EQ(got.is_ldap(), want.is_ldap());
  }

  // Relative files of an LDAP tree count from the file's folder, as a store's do.
  std::ofstream(path) << "[tree R]\nldap-uri = ldap://h\nldap-base = o=R\nlogin = cn=r\n"
                         "password-file = r.pw\nca-file = certs/ca.pem\n";
  // The stream above is a temporary, closed at the end of its statement, so the text is in the
  // file by now. The load replaces the four trees that back held, which makes R the first.
  ASSERT_TRUE(LoadClientConfig(path, &back, &error)) << error;
  EXPECT_EQ(back.trees[0].password_file, (dir.path() / "r.pw").string());
  EXPECT_EQ(back.trees[0].ca_file, (dir.path() / "certs/ca.pem").string());
}

TEST(ClientConfigTest, SaveRefusesWhatCouldNotBeReadBack) {
  TempDir dir;
  const std::string path = dir.File("client.conf");
  // A valid file already in place, to see afterwards whether a refused save touched it.
  WriteFile(path, "[tree Keep]\nstore = k\n");
  struct Row {
    const char* name;
    TreeConfig tree;
  };
  // Each row would be written without trouble but read back as something else or not at all. A
  // store of "a\n[tree B]" would open a second section, and the blank before " CN=X" would be
  // trimmed away on loading. The last two values in the longer rows are the LDAP URIs and the
  // base.
  const Row kRows[] = {
      {"line break in a store", {"A", "a\n[tree B]", "", ""}},
      {"dot in a name", {"A.B", "a", "", ""}},
      {"empty store", {"A", "", "", ""}},
      {"blank around a login", {"A", "a", " CN=X", "p"}},
      {"store and LDAP servers", {"A", "a", "", "", {"ldap://h"}, "o=A"}},
      {"line break in an LDAP URI", {"A", "", "", "", {"ldap://h\n[tree B]"}, "o=A"}},
      {"LDAP servers without a base", {"A", "", "", "", {"ldap://h"}}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ClientConfig config;
    config.trees.push_back(row.tree);
    std::string error;
    EXPECT_FALSE(SaveClientConfig(path, config, &error));
    EXPECT_FALSE(error.empty());
  }
  // The refused saves must leave the earlier file whole: still one tree, still named Keep.
  ClientConfig kept;
  std::string error;
  ASSERT_TRUE(LoadClientConfig(path, &kept, &error)) << error;
  ASSERT_EQ(kept.trees.size(), 1u);
  EXPECT_EQ(kept.trees[0].name, "Keep");
}

TEST(ClientConfigTest, CurrentConfigFollowsTheFile) {
  TempDir dir;
  const std::string path = dir.File("client.conf");
  // Declared after dir, so the variable is put back before the folder goes away.
  ScopedConfigEnv env(path);
  EXPECT_EQ(ClientConfigPath(), path);
  std::string error;

  // A missing file gives an empty configuration; a null pointer is kept for a file that cannot be
  // used.
  auto none = CurrentClientConfig(&error);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->trees.empty());

  WriteFile(path, "[tree A]\nstore = a\n");
  auto first = CurrentClientConfig(&error);
  ASSERT_NE(first, nullptr) << error;
  ASSERT_EQ(first->trees.size(), 1u);
  // Compares the pointers, not the contents: the same object is handed out again.
  EXPECT_EQ(CurrentClientConfig(&error), first) << "an unchanged file is not read again";

  // Same size and written at once: the modification time or the inode tells.
  ClientConfig next = *first;
  next.trees[0].name = "B";
  ASSERT_TRUE(SaveClientConfig(path, next, &error)) << error;
  auto second = CurrentClientConfig(&error);
  ASSERT_NE(second, nullptr) << error;
  // The change is noticed by the next call itself; nothing has to tell it that the file was saved.
  EXPECT_EQ(second->trees[0].name, "B");
  EXPECT_EQ(first->trees[0].name, "A") << "a copy already handed out stays as it was";

  WriteFile(path, "[tree B]\nstore = b\nbogus\n");
  // Cleared so that the text checked below can come only from this call.
  error.clear();
  // A broken file gives null and not the last good configuration, so a caller sees the mistake
  // instead of running on old settings.
  EXPECT_EQ(CurrentClientConfig(&error), nullptr);
  EXPECT_NE(error.find(":3:"), std::string::npos) << error;

  std::filesystem::remove(path);
  // Once the file is gone the result is an empty configuration again, without a trace of the trees
  // read earlier.
  auto gone = CurrentClientConfig(&error);
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(gone->trees.empty());
}

TEST(ClientConfigTest, PathFallsBackToXdgThenHome) {
  struct Row {
    const char* explicit_path;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // The explicit path wins, then XDG_CONFIG_HOME, then .config under HOME. A variable set to an
  // empty string counts as not set, and a relative XDG_CONFIG_HOME is passed over, so the second
  // and third rows differ in that value alone.
  const Row kRows[] = {
      {"/etc/ktr.conf", "/x", "/h", "/etc/ktr.conf"},
      {"", "/x", "/h", "/x/ktr/client.conf"},
      {"", "relative", "/h", "/h/.config/ktr/client.conf"},
      {"", "", "/h", "/h/.config/ktr/client.conf"},
  };
  // Copies the value, because the pointer from getenv may not survive the setenv calls in the
  // loop; no value means the variable was not set.
  auto save = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto old_explicit = save("KTR_CLIENT_CONFIG");
  const auto old_xdg = save("XDG_CONFIG_HOME");
  const auto old_home = save("HOME");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.expected);
    ::setenv("KTR_CLIENT_CONFIG", row.explicit_path, 1);
    ::setenv("XDG_CONFIG_HOME", row.xdg, 1);
    ::setenv("HOME", row.home, 1);
    // Not fatal, so a failing row still reaches the restore calls after the loop and later tests
    // find their environment intact.
    EXPECT_EQ(ClientConfigPath(), row.expected);
  }
  // Removes a variable that was not set before, as an empty one is not the same to other code that
  // reads it.
  auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  restore("KTR_CLIENT_CONFIG", old_explicit);
  restore("XDG_CONFIG_HOME", old_xdg);
  restore("HOME", old_home);
}

TEST(ClientConfigTest, PasswordFileMustBeOwnerOnly) {
  TempDir dir;
  const std::string path = dir.File("admin.pw");
  struct Row {
    const char* name;
    const char* text;
    mode_t mode;
    bool ok;
    const char* result;  // the password, or a part of the error
  };
  // One line end is taken off, either "\n" or "\r\n", and nothing more: "s3cret\n\n" keeps its
  // second newline as part of the password. A mode without write permission, 0400, is accepted,
  // while a single read or write bit for group or others is refused.
  const Row kRows[] = {
      {"owner only, one newline stripped", "s3cret\n\n", 0600, true, "s3cret\n"},
      {"read only, carriage return stripped", "s3cret\r\n", 0400, true, "s3cret"},
      {"no newline", "s3cret", 0600, true, "s3cret"},
      {"group readable", "s3cret\n", 0640, false, "may be read or written by others (mode 0640)"},
      {"world readable", "s3cret\n", 0604, false, "chmod 600"},
      {"group writable", "s3cret\n", 0620, false, "(mode 0620)"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // The chmod at the end of the loop belongs to this call: after the 0400 row an ordinary user
    // could not open the file again to write the next text.
    WriteFile(path, row.text, row.mode);
    // A known value, to show that a refused read leaves the caller's string alone.
    std::string password = "untouched";
    std::string error;
    EXPECT_EQ(ReadPasswordFile(path, &password, &error), row.ok) << error;
    if (row.ok) {
      EXPECT_EQ(password, row.result);
    } else {
      EXPECT_EQ(password, "untouched");
      // The message has to name the file and either its mode or the chmod that helps, but not the
      // text inside.
      EXPECT_NE(error.find(path), std::string::npos) << error;
      EXPECT_NE(error.find(row.result), std::string::npos) << error;
      EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
    ::chmod(path.c_str(), 0600);
  }

  std::string password;
  std::string error;
  EXPECT_FALSE(ReadPasswordFile(dir.File("missing.pw"), &password, &error));
  EXPECT_NE(error.find("missing.pw"), std::string::npos);
  // A directory can be opened for reading on some systems, so it has to be told apart by its type.
  EXPECT_FALSE(ReadPasswordFile(dir.path().string(), &password, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  // Written with the default mode 0600, so the size of 5000 bytes is the reason for the refusal
  // and not the permissions.
  WriteFile(path, std::string(5000, 'x'));
  EXPECT_FALSE(ReadPasswordFile(path, &password, &error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

}  // namespace
}  // namespace dircli
