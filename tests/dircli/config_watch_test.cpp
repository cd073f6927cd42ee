// Configuration changes reach the next context created however the file is changed: in place,
// by rename, by removal and re-creation, or in a folder made after the first context.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dircli/include/kr_dircli.h"
#include "tests/support/temp_dir.h"

namespace {

using riviz::testing::TempDir;

// The default tree the next context starts with ("" when none, "error" when it fails).
std::string NextContextTree() {
  KrContextHandle c = 0;
  if (KrDSCreateContext(&c) != KR_OK) return "error";
  char tree[KR_MAX_TREE_NAME_BYTES] = "";
  EXPECT_EQ(KrDSGetContextValue(c, KR_CTX_TREE, tree), KR_OK);
  EXPECT_EQ(KrDSFreeContext(c), KR_OK);
  return tree;
}

// A configuration naming two trees with one of them as default; the text is the same size
// for either, so only a watch or the change time can tell the versions apart.
std::string ConfigText(char default_tree) {
  return std::string("[client]\ndefault-tree = ") + default_tree +
         "\n[tree A]\nstore = a.ktr\n[tree B]\nstore = b.ktr\n";
}

void WriteInPlace(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void WriteByRename(const std::string& path, const std::string& text) {
  WriteInPlace(path + ".new", text);
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

class ConfigWatchTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("KTR_CLIENT_CONFIG"); }

  void UseConfig(const std::string& path) { setenv("KTR_CLIENT_CONFIG", path.c_str(), 1); }

  TempDir dir_;
};

TEST_F(ConfigWatchTest, EveryKindOfChangeReachesTheNextContext) {
  const std::string path = dir_.File("client.conf");
  UseConfig(path);
  WriteInPlace(path, ConfigText('A'));
  ASSERT_EQ(NextContextTree(), "A");

  // Rewritten in place to the same size, with the modification time put back.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  WriteInPlace(path, ConfigText('B'));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(NextContextTree(), "B") << "in place, same size and time";
  EXPECT_EQ(NextContextTree(), "B") << "unchanged";

  WriteByRename(path, ConfigText('A'));
  EXPECT_EQ(NextContextTree(), "A") << "replaced by rename";

  // Files beside it come and go without disturbing what is held.
  WriteInPlace(dir_.File("other.conf"), ConfigText('B'));
  std::filesystem::remove(dir_.File("other.conf"));
  EXPECT_EQ(NextContextTree(), "A") << "a neighbour changed";

  std::filesystem::remove(path);
  EXPECT_EQ(NextContextTree(), "") << "removed: no configuration, no default tree";
  WriteInPlace(path, ConfigText('B'));
  EXPECT_EQ(NextContextTree(), "B") << "created again";

  WriteInPlace(path, "[tree A]\nbogus\n");
  EXPECT_EQ(NextContextTree(), "error") << "a malformed file fails the context";
  WriteInPlace(path, ConfigText('A'));
  EXPECT_EQ(NextContextTree(), "A") << "repaired";
}

TEST_F(ConfigWatchTest, AFolderMadeAfterwardsIsFollowed) {
  const std::filesystem::path folder = dir_.path() / "not" / "yet";
  const std::string path = (folder / "client.conf").string();
  UseConfig(path);
  EXPECT_EQ(NextContextTree(), "");
  std::filesystem::create_directories(folder);
  EXPECT_EQ(NextContextTree(), "");
  WriteByRename(path, ConfigText('B'));
  EXPECT_EQ(NextContextTree(), "B");

  // The whole folder goes and comes back with another version.
  std::filesystem::remove_all(dir_.path() / "not");
  EXPECT_EQ(NextContextTree(), "");
  std::filesystem::create_directories(folder);
  WriteInPlace(path, ConfigText('A'));
  EXPECT_EQ(NextContextTree(), "A");
}

TEST_F(ConfigWatchTest, AForkedChildLeavesTheParentsEventsAlone) {
  const std::string path = dir_.File("client.conf");
  UseConfig(path);
  WriteInPlace(path, ConfigText('A'));
  ASSERT_EQ(NextContextTree(), "A");
  WriteInPlace(path, ConfigText('B'));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(NextContextTree() == "B" ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child sees the file too";
  EXPECT_EQ(NextContextTree(), "B") << "the change is still the parent's to see";
}

TEST_F(ConfigWatchTest, AnotherPathIsReadAtOnce) {
  WriteInPlace(dir_.File("one.conf"), ConfigText('A'));
  WriteInPlace(dir_.File("two.conf"), ConfigText('B'));
  UseConfig(dir_.File("one.conf"));
  EXPECT_EQ(NextContextTree(), "A");
  UseConfig(dir_.File("two.conf"));
  EXPECT_EQ(NextContextTree(), "B");
  // A symbolic link cannot be watched through; the file's status still tells.
  ASSERT_EQ(::symlink(dir_.File("one.conf").c_str(), dir_.File("link.conf").c_str()), 0);
  UseConfig(dir_.File("link.conf"));
  EXPECT_EQ(NextContextTree(), "A");
  WriteInPlace(dir_.File("one.conf"), ConfigText('B') + "\n");
  EXPECT_EQ(NextContextTree(), "B");
}

}  // namespace
