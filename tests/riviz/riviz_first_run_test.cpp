// The first-run set-up: without a client configuration riviz makes the sample tree and its configuration once, and nothing for help or bad usage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/riviz/riviz_runner.h"
#include "tests/support/temp_dir.h"

namespace riviz::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kSetUpLine[] =
    "riviz: first run: made the sample tree SAMPLE (300 users in 5 units) in "
    "<DIR>/data/ktr/sample.ktr and the client configuration <DIR>/config/ktr/client.conf; the "
    "Admin password is in <DIR>/data/ktr/sample-admin.password\n";

constexpr char kSampleTree[] =
    "KTR:\\\\SAMPLE\\O=Sample\n"
    "  OU=Engineering\n"
    "  OU=Finance\n"
    "  OU=Sales\n"
    "    OU=East\n"
    "  OU=Support\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// riviz with no configuration at all, as on a new machine.
class RivizFirstRunTest : public ::testing::Test {
 protected:
  RivizRunner Fresh() const { return RivizRunner(dir_.path(), std::nullopt); }
  fs::path Data() const { return dir_.path() / "data" / "ktr"; }
  fs::path Config() const { return dir_.path() / "config" / "ktr" / "client.conf"; }

  TempDir dir_;
};

TEST_F(RivizFirstRunTest, MakesAUsableSampleTreeExactlyOnce) {
  RivizRunner fresh = Fresh();
  RivizOutcome first = fresh.Run({"tree"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, kSetUpLine);
  EXPECT_EQ(first.out, kSampleTree);

  const std::string password = ReadFile(Data() / "sample-admin.password");
  ASSERT_EQ(password.size(), 25u);
  EXPECT_EQ(password.back(), '\n');
  for (const fs::path& file : {Data() / "sample-admin.password", Data() / "sample.ktr", Config()}) {
    EXPECT_EQ(ModeOf(file), 0600u) << file;
  }
  EXPECT_EQ(ModeOf(Data()), 0700u);
  // Only the password file holds the password: not the configuration, not the output.
  const std::string phrase = password.substr(0, 24);
  EXPECT_EQ(ReadFile(Config()).find(phrase), std::string::npos);
  EXPECT_EQ(first.err.find(phrase), std::string::npos);
  EXPECT_FALSE(fs::exists(Data() / "sample.unfinished"));
  EXPECT_FALSE(fs::exists(Data() / "sample-setup.conf"));

  // The second run finds the configuration, says nothing of a set-up and
  // sees the same tree, logged in as its administrator.
  RivizOutcome second = fresh.Run({"tree"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(ReadFile(Data() / "sample-admin.password"), password);
  RivizOutcome who = fresh.Run({"whoami"});
  EXPECT_EQ(who.out, "KTR:\\\\SAMPLE\\O=Sample\\CN=Admin\n");
  RivizOutcome east = fresh.Run({"ls", "KTR:\\\\SAMPLE\\O=Sample\\OU=Sales\\OU=East"});
  ASSERT_EQ(east.status, 0) << east.err;
  EXPECT_EQ(std::count(east.out.begin(), east.out.end(), '\n'), 40);
  RivizOutcome users = fresh.Run({"search", "", "--subtree"});
  ASSERT_EQ(users.status, 0) << users.err;
  EXPECT_EQ(std::count(users.out.begin(), users.out.end(), '\n'), 301);  // and the Admin
}

TEST_F(RivizFirstRunTest, TwoFirstRunsAtOnceMakeOneTree) {
  RivizRunner fresh = Fresh();
  RivizRunner::Started a = fresh.Start({"ls"});
  RivizRunner::Started b = fresh.Start({"ls"});
  RivizOutcome first = fresh.Finish(a), second = fresh.Finish(b);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.out, second.out);
  // One of them set the tree up; the other waited and found it.
  EXPECT_EQ((first.err == kSetUpLine) + (second.err == kSetUpLine), 1) << first.err << "---\n"
                                                                       << second.err;
  EXPECT_EQ(first.err + second.err, kSetUpLine);
}

TEST_F(RivizFirstRunTest, HelpAndBadUsageSetUpNothing) {
  RivizRunner fresh = Fresh();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"tree", "--help"},
        std::vector<std::string>{"ls", "--bogus"}, std::vector<std::string>{"frob"}}) {
    SCOPED_TRACE(args[0]);
    RivizOutcome run = fresh.Run(args);
    EXPECT_NE(run.status, 1);
    EXPECT_FALSE(fs::exists(dir_.path() / "data"));
    EXPECT_FALSE(fs::exists(Config()));
  }
}

TEST_F(RivizFirstRunTest, LeftoversAreReplacedOnlyWhenTheSetUpLeftThem) {
  fs::create_directories(Data());
  // An unfinished set-up left its marker: its files are made again.
  std::ofstream(Data() / "sample.unfinished") << "";
  std::ofstream(Data() / "sample.ktr") << "half a store";
  RivizRunner fresh = Fresh();
  RivizOutcome redone = fresh.Run({"tree"});
  ASSERT_EQ(redone.status, 0) << redone.err;
  EXPECT_EQ(redone.err, kSetUpLine);
  EXPECT_EQ(redone.out, kSampleTree);

  // A store that nothing names and no set-up left is not touched.
  fs::remove(Config());
  const std::string store = ReadFile(Data() / "sample.ktr");
  RivizOutcome refused = fresh.Run({"tree"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "riviz: <DIR>/data/ktr/sample.ktr exists, but no client configuration names it "
            "(<DIR>/config/ktr/client.conf is missing): remove it, or add the tree with ktr\n");
  EXPECT_EQ(ReadFile(Data() / "sample.ktr"), store);
  EXPECT_FALSE(fs::exists(Config()));
}

}  // namespace
}  // namespace riviz::testing
