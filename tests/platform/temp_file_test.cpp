// Temporary files: the directory, names, permissions and deletion.
#include "platform/temp_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace riviz {
namespace {

namespace fs = std::filesystem;

// Sets TMPDIR for one scope and puts the old value back.
class ScopedTmpdir {
 public:
  // A null value unsets the variable, which differs from setting it to an empty string.
  explicit ScopedTmpdir(const char* value) {
    // The text is copied before the variable changes, because the pointer from getenv may not stay
    // valid after setenv or unsetenv.
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    value ? ::setenv("TMPDIR", value, 1) : ::unsetenv("TMPDIR");
  }
  // An empty old_ means that the variable was not set before, so it is unset again rather than
  // left as an empty string.
  ~ScopedTmpdir() { old_ ? ::setenv("TMPDIR", old_->c_str(), 1) : ::unsetenv("TMPDIR"); }

 private:
  std::optional<std::string> old_;
};

TEST(TempFileTest, TempPathFollowsTmpdir) {
  testing::TempDir dir;
  struct Case {
    // No value means that TMPDIR is unset, while an empty string means set but empty. Both fall
    // back to /tmp.
    std::optional<std::string> tmpdir;
    std::string expected;
  } cases[] = {
      {dir.path().string(), dir.path().string()},
      {dir.path().string() + "//", dir.path().string()},
      {std::string(), "/tmp"},
      {std::nullopt, "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
    // Lives for one pass of the loop, so the outer value is back before the next case.
    ScopedTmpdir env(c.tmpdir ? c.tmpdir->c_str() : nullptr);
    EXPECT_EQ(GetTempPath(), c.expected);
  }
}

TEST(TempFileTest, CreatesUniqueOwnerOnlyFilesWithThePrefix) {
  testing::TempDir dir;
  std::optional<TempFile> a = TempFile::Create("KRD", dir.path().string());
  std::optional<TempFile> b = TempFile::Create("KRD", dir.path().string());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->path(), b->path());
  for (const TempFile* f : {&*a, &*b}) {
    SCOPED_TRACE(f->path());
    fs::path p(f->path());
    EXPECT_EQ(p.parent_path(), dir.path());
    EXPECT_TRUE(p.filename().string().starts_with("KRD"));
    // The three characters of the prefix and six generated ones.
    EXPECT_EQ(p.filename().string().size(), 3u + 6u);
    struct stat st {};
    ASSERT_EQ(::stat(f->path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The wider mask also covers the set-user-ID, set-group-ID and sticky bits, which must be off.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  // The kept handle reads and writes the file.
  ASSERT_TRUE(a->handle().WriteAll("abc", 3));
  // The size is read through the path while the handle is still open, so the handle and the path
  // must refer to the same file.
  EXPECT_EQ(fs::file_size(a->path()), 3u);
}

TEST(TempFileTest, OwnerDeletesUnlessReleased) {
  testing::TempDir dir;
  std::string dropped, removed, kept;
  {
    std::optional<TempFile> f = TempFile::Create("KRD", dir.path().string());
    ASSERT_TRUE(f);
    dropped = f->path();
    TempFile moved = std::move(*f);  // ownership moves; the moved-from owner deletes nothing
    EXPECT_EQ(moved.path(), dropped);
    EXPECT_TRUE(f->path().empty());
  }
  EXPECT_FALSE(fs::exists(dropped));

  std::optional<TempFile> r = TempFile::Create("KRD", dir.path().string());
  ASSERT_TRUE(r);
  removed = r->path();
  EXPECT_TRUE(r->Remove());
  EXPECT_FALSE(fs::exists(removed));
  // The first Remove has already ended the ownership, so a second one reports false.
  EXPECT_FALSE(r->Remove());

  {
    std::optional<TempFile> k = TempFile::Create("KRD", dir.path().string());
    ASSERT_TRUE(k);
    // Release hands over the path and gives up the deletion, so the file outlives k at the closing
    // brace.
    kept = k->Release();
  }
  EXPECT_TRUE(fs::exists(kept));

  // This call returns a plain path with no owning object, so the file remains.
  std::optional<std::string> named = GetTempFileName(dir.path().string(), "KRD");
  ASSERT_TRUE(named);
  EXPECT_TRUE(fs::exists(*named));
}

TEST(TempFileTest, DefaultsToTheTempPathAndRefusesBadPlaces) {
  testing::TempDir dir;
  // Declared after dir, so TMPDIR is restored before the directory object is destroyed.
  ScopedTmpdir env(dir.path().c_str());
  std::optional<TempFile> f = TempFile::Create("KRD");
  ASSERT_TRUE(f);
  EXPECT_EQ(fs::path(f->path()).parent_path(), dir.path());

  // The separators in this prefix would lead out of the given directory.
  EXPECT_FALSE(TempFile::Create("../KRD", dir.path().string()));
  // The explicit length of 4 keeps the NUL and the D in the prefix; without it the view would end
  // after "KR".
  EXPECT_FALSE(TempFile::Create(std::string_view("KR\0D", 4), dir.path().string()));
  EXPECT_FALSE(TempFile::Create("KRD", (dir.path() / "missing").string()));
  EXPECT_FALSE(GetTempFileName((dir.path() / "missing").string(), "KRD"));
}

}  // namespace
}  // namespace riviz
