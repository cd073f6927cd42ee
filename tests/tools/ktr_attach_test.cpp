// ktr attach on a server of the test's own: the tree is written only after a bind and a read of its base, and ktr trees shows both kinds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "tests/support/loopback_port.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/ktr_runner.h"

namespace {

namespace fs = std::filesystem;
using riviz::testing::KtrOutcome;
using riviz::testing::LoopbackPort;
using riviz::testing::ReadWholeFile;
using riviz::testing::ReplaceAll;
using riviz::testing::SlapdServer;
using riviz::testing::TempDir;

// gtest makes a new fixture object for each test, so each one gets its own folder and its own
// slapd, with nothing carried over from the other.
class KtrAttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.WriteRootPasswordFile(Path("root.pw"));
    std::ofstream(Path("admin.pw")) << "Adm1n-pass phrase\n";
    ::chmod(Path("admin.pw").c_str(), 0600);
  }

  std::string Path(std::string_view name) const { return dir_.File(name); }

  KtrOutcome Ktr(const std::vector<std::string>& args) {
    // Each call makes a new runner, so what one command leaves for the next is in the folder's
    // files, such as client.conf.
    return riviz::testing::KtrRunner(dir_.path(), Path("env.conf")).Run(args);
  }

  // ktr attach of the tree LAB on the server as its root, then extra arguments.
  std::vector<std::string> Attach(std::vector<std::string> extra) const {
    // There is no --uri here: callers add theirs, and one row tests its absence. An option with a
    // value takes two elements, option then value, which the with() helper below relies on.
    std::vector<std::string> args = {"attach",
                                     "--tree",
                                     "LAB",
                                     "--base",
                                     server_.suffix(),
                                     "--bind-dn",
                                     server_.root_dn(),
                                     "--password-file",
                                     Path("root.pw"),
                                     "--timeout",
                                     "2",
                                     "--config",
                                     Path("client.conf")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Paths map to contents, so comparing two snapshots shows a file added, removed or rewritten. A
  // directory is held with an empty string, so a new one shows too.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      files[entry.path().string()] = entry.is_regular_file() ? ReadWholeFile(entry.path()) : "";
    return files;
  }

  TempDir dir_;
  // The server's data lies in a folder of its own, not under dir_, so slapd's writes do not show
  // up in Snapshot().
  SlapdServer server_;
};

TEST_F(KtrAttachTest, AttachThenTreesThenTheClientUsesIt) {
  // ACME comes first so that client.conf already holds a tree of the store kind: the attach must
  // add LAB beside it and leave the star in ktr trees on ACME.
  ASSERT_EQ(Ktr({"init", "--tree", "ACME", "--store", Path("acme.ktr"), "--org", "O=Acme",
                 "--admin-password-file", Path("admin.pw"), "--config", Path("client.conf")})
                .status,
            0);
  // The first URI refuses connections, so the attach has to go on to the second and name that one
  // as bound. client.conf still keeps both, in the order given.
  LoopbackPort down(LoopbackPort::Kind::kRefusing);
  KtrOutcome attach = Ktr(Attach({"--uri", down.uri(), "--uri", server_.uri()}));
  ASSERT_EQ(attach.status, 0) << attach.err;
  EXPECT_EQ(attach.err, "");
  EXPECT_EQ(attach.out, "attached tree LAB at " + server_.suffix() + ", bound to " + server_.uri() +
                            " as " + server_.root_dn() + "\n");
  // The file holds the folder's real path, which differs from run to run, so it is replaced before
  // the comparison.
  const std::string config =
      ReplaceAll(ReadWholeFile(Path("client.conf")), dir_.path().string(), "<DIR>");
  EXPECT_NE(config.find("[tree LAB]\n"
                        "ldap-uri = " +
                        down.uri() +
                        "\n"
                        "ldap-uri = " +
                        server_.uri() +
                        "\n"
                        "ldap-base = " +
                        server_.suffix() +
                        "\n"
                        "login = " +
                        server_.root_dn() +
                        "\n"
                        "password-file = <DIR>/root.pw\n"
                        "timeout = 2\n"),
            std::string::npos)
      << config;

  KtrOutcome trees = Ktr({"trees", "--config", Path("client.conf")});
  EXPECT_EQ(trees.status, 0) << trees.err;
  EXPECT_EQ(trees.out,
            "* ACME  store  <DIR>/acme.ktr\n"
            "  LAB   ldap   " +
                down.uri() + " " + server_.uri() + " base " + server_.suffix() + "\n");

  const char* old = std::getenv("KTR_CLIENT_CONFIG");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards old serves just
  // to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("KTR_CLIENT_CONFIG", Path("client.conf").c_str(), 1);
  KrContextHandle context = 0;
  ASSERT_EQ(KrDSCreateContext(&context), KR_OK);
  ASSERT_EQ(KrDSSetContextValue(context, KR_CTX_TREE, "LAB"), KR_OK);
  char me[KR_MAX_DN_BYTES] = {};
  EXPECT_EQ(KrDSWhoAmI(context, me), KR_OK);
  // The login cn=admin,dc=riviz,dc=test comes back relative to the base dc=riviz,dc=test, with its
  // type in capitals.
  EXPECT_STREQ(me, "CN=admin");
  EXPECT_EQ(KrDSFreeContext(context), KR_OK);
  if (old) {
    ::setenv("KTR_CLIENT_CONFIG", saved.c_str(), 1);
  } else {
    ::unsetenv("KTR_CLIENT_CONFIG");
  }
}

TEST_F(KtrAttachTest, AFailedStepSaysWhichAndAddsNothing) {
  // Taken is there for the last row, which asks for TAKEN: tree names are matched without regard
  // to case.
  std::ofstream(Path("client.conf")) << "[tree Taken]\nstore = /elsewhere/taken.ktr\n";
  std::ofstream(Path("wrong.pw")) << "not-the-password-x9\n";
  ::chmod(Path("wrong.pw").c_str(), 0600);
  // Holds the right password, so its mode 0644 is what makes the row fail.
  std::ofstream(Path("open.pw")) << ReadWholeFile(Path("root.pw"));
  ::chmod(Path("open.pw").c_str(), 0644);
  LoopbackPort down(LoopbackPort::Kind::kRefusing);
  const std::string live = server_.uri();

  struct Row {
    const char* name;
    std::vector<std::string> args;
    // 1 when a step of the attach fails, 2 when the arguments or the configuration rule it out.
    int status;
    std::string message;  // part of the one error line
  };
  // args is a copy, so each row changes its own list. The option must be in it, followed by its
  // value: given --timeout and 5s, the pair --timeout 2 becomes --timeout 5s.
  auto with = [&](std::vector<std::string> args, std::string option, std::string value) {
    auto at = std::find(args.begin(), args.end(), option);
    *(at + 1) = std::move(value);
    return args;
  };
  const std::vector<Row> kRows = {
      {"wrong password", with(Attach({"--uri", live}), "--password-file", Path("wrong.pw")), 1,
       "refused the bind as " + server_.root_dn() + ": wrong name or password (-669)"},
      {"password file others may read",
       with(Attach({"--uri", live}), "--password-file", Path("open.pw")), 1, "chmod 600"},
      {"no base entry", with(Attach({"--uri", live}), "--base", "ou=Missing," + server_.suffix()),
       1, "cannot read the base of tree 'LAB'"},
      {"no server answers", Attach({"--uri", down.uri()}), 1, "does not answer"},
      {"missing uri", Attach({}), 2, "missing --uri"},
      {"not an LDAP URI", Attach({"--uri", "http://127.0.0.1/"}), 2,
       "ldap-uri 'http://127.0.0.1/' is not an ldap://"},
      {"StartTLS on TLS", Attach({"--uri", "ldaps://127.0.0.1/", "--starttls"}), 2,
       "starttls is for ldap:// servers"},
      {"SASL EXTERNAL with a bind name", Attach({"--uri", live, "--sasl-external"}), 2,
       "--sasl-external binds by the socket's credentials"},
      {"flag with a value", Attach({"--uri", live, "--starttls=yes"}), 2,
       "option '--starttls' takes no value"},
      {"timeout not in seconds", with(Attach({"--uri", live}), "--timeout", "5s"), 2,
       "--timeout is whole seconds"},
      {"timeout of none", with(Attach({"--uri", live}), "--timeout", "0"), 2,
       "timeout must be from 1 to 3600 seconds"},
      {"tree configured, other case", with(Attach({"--uri", live}), "--tree", "TAKEN"), 2,
       "tree 'Taken' is already configured"},
  };
  // Taken once, after the files above are written, so a lasting change made by one row fails its
  // own check and those after it.
  const auto before = Snapshot();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    KtrOutcome run = Ktr(row.args);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("ktr: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    // This is the start of the password in wrong.pw, which an error message must not repeat.
    EXPECT_EQ(run.err.find("not-the-password"), std::string::npos);
    EXPECT_EQ(Snapshot(), before);
  }
}

}  // namespace
