// Library loading: the platform name mapping, the search beside the program, symbols and module paths.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace riviz {
namespace {

namespace fs = std::filesystem;

using AnswerFn = int();

// Loads two small fixture libraries, by platform name and by path, and tells them apart by the
// number their one function returns, 538 or 7. Module paths are compared through SameFile, which
// asks whether two paths lead to one file, so links and different spellings do not matter; a path
// that cannot be examined counts as different and does not throw. Name mapping is tested by itself
// first, because loading by platform name builds on it.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

TEST(LibraryTest, MapsPlatformNamesToSharedLibraryNames) {
  // A platform name loses its .DLL, if it has one, is put in lower case and gets "lib" and ".so"
  // around it: DIRCLI32 becomes libdircli32.so. Names that are already in shared library form stay
  // as they are. A name with nothing before the extension, or with a space, semicolon or asterisk,
  // is refused with an empty result.
  struct Case {
    const char* name;
    const char* file;  // "" when refused
  } cases[] = {
      {"DIRCLI32.DLL", "libdircli32.so"},
      {"dircli32.dll", "libdircli32.so"},
      {"DirCli32.Dll", "libdircli32.so"},
      {"DIRCLI32", "libdircli32.so"},
      {"kr-plain_2.DLL", "libkr-plain_2.so"},
      {"libm.so.6", "libm.so.6"},
      {"./lib/x.so", "./lib/x.so"},
      {"", ""},
      {".DLL", ""},
      {"A B.DLL", ""},
      {"x;y.dll", ""},
      {"x*.so", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SharedLibraryName(c.name), c.file);
  }
}

TEST(LibraryTest, LoadsByPlatformNameFromBesideTheProgram) {
  HMODULE module = LoadLibrary("KRVERSIONED.DLL");
  ASSERT_NE(module, nullptr);
  auto* answer = reinterpret_cast<AnswerFn*>(GetProcAddress(module, "KrFixtureAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 538);
  EXPECT_EQ(GetProcAddress(module, "KrNoSuchFunction"), nullptr);

  // The path as callers ask for it: a buffer of 256.
  char path[256];
  std::uint32_t n = GetModuleFileName(module, path, sizeof path);
  ASSERT_GT(n, 0u);
  // A result below the buffer's size means the path was not cut, and then it equals the text's
  // length.
  ASSERT_LT(n, sizeof path);
  EXPECT_EQ(std::strlen(path), n);
  EXPECT_TRUE(SameFile(path, KRVERSIONED_PATH)) << path;

  // Too small a buffer: cut, terminated, and the result says so.
  char small[8];
  // With 8 bytes the call returns 8, the full buffer size, while the text is 7 characters and a
  // terminator.
  EXPECT_EQ(GetModuleFileName(module, small, sizeof small), sizeof small);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_EQ(std::string(small), std::string(path, sizeof small - 1));

  EXPECT_TRUE(FreeLibrary(module));
}

TEST(LibraryTest, ExplicitPathsAreUsedAsTheyAre) {
  Library plain = Library::Load(KRPLAIN_PATH);
  ASSERT_TRUE(plain);
  AnswerFn* answer = plain.Function<AnswerFn>("KrFixtureAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 7);
  ASSERT_TRUE(plain.Path());
  EXPECT_TRUE(SameFile(*plain.Path(), KRPLAIN_PATH));

  // The name without extension maps too, to the same library.
  Library by_name = Library::Load("KrPlain");
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name.Function<AnswerFn>("KrFixtureAnswer")(), 7);
}

TEST(LibraryTest, MissingOrBrokenLibrariesFail) {
  testing::TempDir dir;
  std::ofstream(dir.File("libbroken.so")) << "not a shared library";
  // Four ways to fail: a well-formed name with no file, a path that does not exist, a file that is
  // no library, and a name the mapping refuses for its space.
  for (std::string name : {std::string("NOSUCHLIB.DLL"), std::string("/nonexistent/libkrplain.so"),
                           dir.File("libbroken.so"), std::string("BAD NAME.DLL")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadLibrary(name), nullptr);
    EXPECT_FALSE(Library::Load(name));
  }
  // Null is no module for these two calls, whereas GetModuleFileName takes it as the main program.
  EXPECT_EQ(GetProcAddress(nullptr, "KrFixtureAnswer"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(LibraryTest, NullModuleIsTheMainProgram) {
  char path[4096];
  ASSERT_GT(GetModuleFileName(nullptr, path, sizeof path), 0u);
  // On Linux /proc/self/exe is a link to the running program, and the comparison follows it.
  EXPECT_TRUE(SameFile(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace riviz
