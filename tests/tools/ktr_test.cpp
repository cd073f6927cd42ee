// ktr against expected outputs: init then trees, and arguments that must be refused with nothing
// created.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/ktr_runner.h"

namespace {

namespace fs = std::filesystem;
using riviz::testing::TempDir;

// Runs the ktr command in a child process for each case and compares its exit status, output and
// the files it leaves with exact expected values. A fixture gives each test its own folder,
// password file and way to run ktr. One test then loads the configuration that ktr wrote into the
// client library inside the test process, which shows that the two agree on its format. Refusals
// are checked by comparing the whole folder before and after. Expected texts write the folder as
// "<DIR>", because the runner puts that in place of the real path.
constexpr char kPassword[] = "Adm1n-pass phrase";

using Outcome = riviz::testing::KtrOutcome;
using riviz::testing::ReadWholeFile;

// The mode is set with chmod after writing, so the umask has no say in it; the tests on password
// file permissions depend on the exact bits. A failed assertion here returns from this helper, not
// from the test that called it.
void WriteFile(const fs::path& path, std::string_view text, mode_t mode = 0600) {
  {
    // The inner block closes the stream, and so flushes the text, before the mode changes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class KtrTest : public ::testing::Test {
 protected:
  // The default mode 0600 matters: init refuses a password file that others may read or write. The
  // newline ends the line in the file and is not part of the password, as the later check against
  // kPassword without it shows.
  void SetUp() override { WriteFile(dir_.path() / "admin.pw", std::string(kPassword) + "\n"); }

  std::string Path(std::string_view name) const { return dir_.File(name); }

  // Runs ktr with args; KTR_CLIENT_CONFIG points into the test's folder unless told otherwise.
  Outcome Ktr(const std::vector<std::string>& args, const std::string& env_config = "") {
    // No test here creates env.conf, so a run without --config or env_config starts from a
    // configuration that does not exist. It still lies in the test's folder, where Snapshot would
    // show it if ktr wrote it.
    return riviz::testing::KtrRunner(dir_.path(),
                                     env_config.empty() ? Path("env.conf") : env_config)
        .Run(args);
  }

  // Every file of the test's folder with its content, to show that a refused command changed
  // nothing.
  std::map<std::string, std::string> Snapshot() const {
    // Keyed by full path, so two snapshots compare equal whatever order the directory is walked
    // in. The runner deletes its own output files before it returns, which keeps them out of the
    // comparison. Modes and times are not recorded.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      files[entry.path().string()] =
          entry.is_regular_file() ? ReadWholeFile(entry.path()) : "<folder>";
    }
    return files;
  }

  TempDir dir_;
};

TEST_F(KtrTest, InitThenTrees) {
  const std::string config = Path("client.conf");
  Outcome first = Ktr({"init", "--tree", "ACME", "--store", Path("acme.ktr"), "--org", "O=Acme",
                       "--admin-password-file", Path("admin.pw"), "--config", config});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out,
            "created tree ACME in <DIR>/acme.ktr with O=Acme and CN=Admin.O=Acme\n"
            "default tree ACME, default context O=Acme\n");
  // This text is read straight from the file, not through the runner, so the folder has to be
  // replaced here.
  EXPECT_EQ(riviz::testing::ReplaceAll(ReadWholeFile(config), dir_.path().string(), "<DIR>"),
            "# KTR client configuration. Passwords live in the password files named here,\n"
            "# which must be readable by their owner only.\n"
            "\n"
            "[client]\n"
            "default-tree = ACME\n"
            "default-context = O=Acme\n"
            "\n"
            "[tree ACME]\n"
            "store = <DIR>/acme.ktr\n"
            "login = CN=Admin.O=Acme\n"
            "password-file = <DIR>/admin.pw\n");

  // A second tree, through the environment's configuration and with the
  // "--name=value" form, joins without taking over the default.
  Outcome second = Ktr({"init", "--tree=Lab", "--store=" + Path("lab.ktr"), "--org=O=Lab",
                        "--admin-password-file=" + Path("admin.pw")},
                       config);
  ASSERT_EQ(second.status, 0) << second.err;
  // The exact match also proves that no "default tree" line is printed for the second tree.
  EXPECT_EQ(second.out, "created tree Lab in <DIR>/lab.ktr with O=Lab and CN=Admin.O=Lab\n");

  Outcome trees = Ktr({"trees", "--config", config});
  EXPECT_EQ(trees.status, 0) << trees.err;
  // The star marks the default tree, and names are padded to the longest: "ACME" is followed by
  // two spaces and "Lab" by three, so the next column lines up.
  EXPECT_EQ(trees.out,
            "* ACME  store  <DIR>/acme.ktr\n"
            "  Lab   store  <DIR>/lab.ktr\n");
  // The --config option and the environment variable must lead to the same listing.
  EXPECT_EQ(Ktr({"trees"}, config).out, trees.out);

  for (const char* store : {"acme.ktr", "lab.ktr"}) {
    SCOPED_TRACE(store);
    struct stat st {};
    ASSERT_EQ(::stat(Path(store).c_str(), &st), 0);
    // The mask 077 keeps the group and other bits: mode 0600 gives 0, while 0640 would give 040
    // and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << "a store is owner-only";
  }
  // The password is kept only as a hash: no file but its own holds it.
  for (const auto& [path, content] : Snapshot()) {
    if (path == Path("admin.pw")) continue;
    EXPECT_EQ(content.find(kPassword), std::string::npos) << path;
  }
}

TEST_F(KtrTest, TheNewTreeLogsItsAdministratorIn) {
  const std::string config = Path("client.conf");
  ASSERT_EQ(Ktr({"init", "--tree", "ACME", "--store", Path("acme.ktr"), "--org", "O=Acme",
                 "--admin-password-file", Path("admin.pw"), "--config", config})
                .status,
            0);
  // The client finds the tree through the configuration ktr wrote.
  const char* old = std::getenv("KTR_CLIENT_CONFIG");
  // Copied before setenv, which may invalidate the pointer that getenv returned. After that, old
  // serves just to tell whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("KTR_CLIENT_CONFIG", config.c_str(), 1);
  // The client runs in this process, not in a child, so the variable has to be set in the test's
  // own environment before this call.
  ASSERT_EQ(KrClientInit(nullptr, nullptr), 0);
  KrContextHandle context = 0;
  ASSERT_EQ(KrDSCreateContext(&context), 0);
  char tree[KR_MAX_TREE_NAME_BYTES] = {};
  EXPECT_EQ(KrDSGetContextValue(context, KR_CTX_TREE, tree), 0);
  EXPECT_STREQ(tree, "ACME");
  char name_context[KR_MAX_DN_BYTES] = {};
  EXPECT_EQ(KrDSGetContextValue(context, KR_CTX_NAME_CONTEXT, name_context), 0);
  EXPECT_STREQ(name_context, "O=Acme");
  char me[KR_MAX_DN_BYTES] = {};
  // The test makes no login call: the identity comes from the login and password-file entries that
  // init wrote for the tree.
  EXPECT_EQ(KrDSWhoAmI(context, me), 0);
  EXPECT_STREQ(me, "CN=Admin.O=Acme");
  // Names count from the name context.
  EXPECT_EQ(KrDSVerifyPassword(context, 0, "CN=Admin", kPassword), 0);
  // Differs from the right password in the case of its last letter alone, so a comparison that
  // ignored case would be caught.
  EXPECT_EQ(KrDSVerifyPassword(context, 0, "CN=Admin", "Adm1n-pass phrasE"), KR_ERR_ACCESS_DENIED);
  EXPECT_EQ(KrDSFreeContext(context), 0);
  // A variable that was unset is removed again, since setting it to "" would leave it present but
  // empty.
  if (old) {
    ::setenv("KTR_CLIENT_CONFIG", saved.c_str(), 1);
  } else {
    ::unsetenv("KTR_CLIENT_CONFIG");
  }
}

TEST_F(KtrTest, RefusedArgumentsExitTwoWithOneLineAndCreateNothing) {
  // Not a valid store on purpose: init must refuse because the path exists, and the snapshot shows
  // that the content stays as it was.
  WriteFile(Path("taken.ktr"), "not a store");
  WriteFile(Path("open.pw"), "pw\n", 0640);
  WriteFile(Path("world.pw"), "pw\n", 0644);
  WriteFile(Path("empty.pw"), "");
  // The store path differs from the one the "TAKEN" row asks for, so that row can be refused for
  // its tree name alone, compared without regard to case.
  WriteFile(Path("client.conf"), "[tree Taken]\nstore = /elsewhere/taken.ktr\n");

  struct Row {
    const char* name;
    std::vector<std::string> args;  // ktr's arguments; "@" stands for the test's folder
    const char* message;            // part of the one error line
  };
  // Valid endings for a command line, so that a row built with them fails for the fault in its
  // head. Rows that test a password file spell out all their arguments, because adding these would
  // give --admin-password-file twice, which is itself an error.
  const std::vector<std::string> ok_rest = {"--admin-password-file", "@/admin.pw", "--config",
                                            "@/client.conf"};
  auto init = [&](std::vector<std::string> head, bool with_rest = true) {
    std::vector<std::string> args{"init"};
    args.insert(args.end(), head.begin(), head.end());
    if (with_rest) args.insert(args.end(), ok_rest.begin(), ok_rest.end());
    return args;
  };
  // Each row should hold a single fault, or another message may come first. In "option taken as a
  // value", --tree is followed by --store, which must not be swallowed as the tree's name.
  const std::vector<Row> kRows = {
      {"no command", {}, "no command given"},
      {"unknown command", {"grow"}, "unknown command 'grow'"},
      {"unknown option",
       init({"--tree", "T", "--store", "@/t.ktr", "--org", "O=T", "--colour", "red"}),
       "unknown option '--colour'"},
      {"missing value at the end", {"init", "--tree"}, "option '--tree' needs a value"},
      {"option taken as a value", init({"--tree", "--store", "@/t.ktr", "--org", "O=T"}),
       "option '--tree' needs a value"},
      {"empty value", init({"--tree=", "--store", "@/t.ktr", "--org", "O=T"}),
       "option '--tree' needs a value"},
      {"option twice", init({"--tree", "T", "--tree", "U", "--store", "@/t.ktr", "--org", "O=T"}),
       "option '--tree' given twice"},
      {"stray argument", init({"T", "--store", "@/t.ktr", "--org", "O=T"}),
       "unexpected argument 'T'"},
      {"missing org", init({"--tree", "T", "--store", "@/t.ktr"}), "missing --org"},
      {"missing password file", init({"--tree", "T", "--store", "@/t.ktr", "--org", "O=T"}, false),
       "missing --admin-password-file"},
      {"org of another kind", init({"--tree", "T", "--store", "@/t.ktr", "--org", "OU=T"}),
       "--org must be O=NAME"},
      {"org without a name", init({"--tree", "T", "--store", "@/t.ktr", "--org", "O="}),
       "--org must be O=NAME"},
      {"dotted org", init({"--tree", "T", "--store", "@/t.ktr", "--org", "O=A.B"}),
       "--org must be O=NAME"},
      {"dotted tree", init({"--tree", "A.B", "--store", "@/t.ktr", "--org", "O=T"}),
       "may not hold '.'"},
      {"backslash in tree", init({"--tree", "A\\B", "--store", "@/t.ktr", "--org", "O=T"}),
       "may not hold"},
      {"blank after tree", init({"--tree", "T ", "--store", "@/t.ktr", "--org", "O=T"}),
       "may not begin or end"},
      {"store exists", init({"--tree", "T", "--store", "@/taken.ktr", "--org", "O=T"}),
       "store <DIR>/taken.ktr already exists"},
      {"store folder missing", init({"--tree", "T", "--store", "@/no/t.ktr", "--org", "O=T"}),
       "folder <DIR>/no of the store does not exist"},
      {"tree configured, other case",
       init({"--tree", "TAKEN", "--store", "@/t.ktr", "--org", "O=T"}),
       "tree 'Taken' is already configured in <DIR>/client.conf"},
      {"group-readable password file",
       {"init", "--tree", "T", "--store", "@/t.ktr", "--org", "O=T", "--admin-password-file",
        "@/open.pw", "--config", "@/client.conf"},
       "password file <DIR>/open.pw may be read or written by others (mode 0640)"},
      {"world-readable password file",
       {"init", "--tree", "T", "--store", "@/t.ktr", "--org", "O=T", "--admin-password-file",
        "@/world.pw", "--config", "@/client.conf"},
       "(mode 0644)"},
      {"empty password file",
       {"init", "--tree", "T", "--store", "@/t.ktr", "--org", "O=T", "--admin-password-file",
        "@/empty.pw", "--config", "@/client.conf"},
       "password file <DIR>/empty.pw is empty"},
      {"password file missing",
       {"init", "--tree", "T", "--store", "@/t.ktr", "--org", "O=T", "--admin-password-file",
        "@/none.pw", "--config", "@/client.conf"},
       "<DIR>/none.pw"},
      {"trees with an option it lacks", {"trees", "--tree", "T"}, "unknown option '--tree'"},
  };
  // Taken once, after the fixtures are written, and compared after each row, so a file left behind
  // is reported under the row that made it.
  const auto before = Snapshot();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args;
    // Turns "@/t.ktr" into a path in the folder. Each "@" is replaced, so a row cannot pass a
    // literal one. Expected messages use "<DIR>" instead, as the runner has rewritten the output
    // by then.
    for (const std::string& a : row.args)
      args.push_back(riviz::testing::ReplaceAll(a, "@", dir_.path().string()));
    Outcome run = Ktr(args);
    // Status 2 is for refused arguments; a malformed configuration gives 1. The runner reports 127
    // if ktr cannot be started, so a missing binary does not pass as a refusal.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("ktr: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(KtrTest, TreesOfEmptyAndMalformedConfigurations) {
  // A configuration file that does not exist counts as one without trees, not as an error.
  Outcome none = Ktr({"trees", "--config", Path("missing.conf")});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");

  WriteFile(Path("bad.conf"), "[tree A]\nstore = a\nwhat\n");
  Outcome bad = Ktr({"trees", "--config", Path("bad.conf")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "ktr: <DIR>/bad.conf:3: expected 'key = value'\n");

  // A malformed configuration also stops init before a store is made.
  Outcome init = Ktr({"init", "--tree", "T", "--store", Path("t.ktr"), "--org", "O=T",
                      "--admin-password-file", Path("admin.pw"), "--config", Path("bad.conf")});
  EXPECT_EQ(init.status, 1);
  EXPECT_FALSE(fs::exists(Path("t.ktr")));
}

TEST_F(KtrTest, HelpDescribesTheCommands) {
  struct Row {
    std::vector<std::string> args;
    const char* first_line;
  };
  // "init --help" leaves out the required options and must still succeed, so help takes precedence
  // over the check for missing ones.
  const Row kRows[] = {
      {{"--help"}, "usage: ktr COMMAND [OPTIONS]\n"},
      {{"init", "--help"},
       "usage: ktr init --tree NAME --store PATH --org O=NAME --admin-password-file FILE"},
      {{"trees", "-h"}, "usage: ktr trees [--config PATH]\n"},
      {{"attach", "--help"}, "usage: ktr attach --tree NAME --uri URI [--uri URI ...] --base DN\n"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.first_line);
    Outcome run = Ktr(row.args);
    EXPECT_EQ(run.status, 0);
    // Compares a prefix: rows ending in a newline fix the whole first line, while the init row
    // lets more text follow on it.
    EXPECT_TRUE(run.out.starts_with(row.first_line)) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
