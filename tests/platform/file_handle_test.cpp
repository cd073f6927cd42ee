// File handles: copies of every size and from short-reading sources, failures reported, safe file copies.
#include "platform/file_handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace riviz {
namespace {

// Writes known text to files in a temporary folder, copies it through FileHandle or CopyFile, and
// reads the result back with standard streams, so a fault in the handles cannot hide itself. The
// text comes from Pattern, whose letters advance by 7 and shift by one more every 251 bytes: index
// 250 gives 'i', and index 251 gives 'q' where the plain step would give 'p'. That makes pieces
// lost, repeated or swapped by a copy likely to show. The remaining tests cover refusals, which
// must leave existing files as they were.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // caller goes on.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileHandleTest, CopiesEverySizeAroundTheBuffer) {
  testing::TempDir dir;
  // Covers the empty file, one byte on either side of a full buffer, and exact multiples, where no
  // short last piece hints at the end.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kCopyBufferSize - 1, kCopyBufferSize,
                           kCopyBufferSize + 1, 3 * kCopyBufferSize}) {
    SCOPED_TRACE(size);
    std::string text = Pattern(size);
    WriteText(dir.File("in"), text);
    FileHandle in = FileHandle::OpenForReading(dir.File("in"));
    FileHandle out = FileHandle::Create(dir.File("out"));
    ASSERT_TRUE(in && out);
    EXPECT_TRUE(CopyContents(in, out));
    // Closed before the file is read back, and checked, since a write error may surface only on
    // closing.
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadText(dir.File("out")), text);
  }
}

// A pipe hands data over in pieces; a short read is not the end of it.
TEST(FileHandleTest, CopyFromAPipeTakesEverythingUntilItCloses) {
  testing::TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FileHandle reader(fds[0]), writer(fds[1]);
  const std::string text = Pattern(100 * 1000);
  // The 100 pieces make 100000 bytes, more than a Linux pipe holds by default, so the feeder
  // depends on the copy reading alongside it. Its Close matters too: a reader sees the end only
  // once the write end is closed.
  std::thread feed([&] {
    for (std::size_t at = 0; at < text.size(); at += 1000) {
      EXPECT_TRUE(writer.WriteAll(text.data() + at, 1000));
      std::this_thread::yield();
    }
    EXPECT_TRUE(writer.Close());
  });
  FileHandle out = FileHandle::Create(dir.File("out"));
  EXPECT_TRUE(CopyContents(reader, out));
  // Whatever the copy left behind is read here, so the feeding thread never blocks.
  std::string left;
  char buffer[4096];
  for (ssize_t n; (n = reader.Read(buffer, sizeof buffer)) > 0;) left.append(buffer, n);
  feed.join();
  EXPECT_EQ(left.size(), 0u);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(ReadText(dir.File("out")), text);
}

TEST(FileHandleTest, FailuresAreReported) {
  // On Linux this device opens normally and fails each write as if the disk were full.
  FileHandle full = FileHandle::Open("/dev/full", O_WRONLY);
  ASSERT_TRUE(full);
  EXPECT_FALSE(full.WriteAll("x", 1));

  FileHandle none;
  char c;
  EXPECT_EQ(none.Read(&c, 1), -1);
  EXPECT_FALSE(none.WriteAll("x", 1));
  EXPECT_FALSE(none.Close());
  EXPECT_FALSE(FileHandle::OpenForReading("/nonexistent/file"));

  testing::TempDir dir;
  WriteText(dir.File("short"), "abc");
  FileHandle in = FileHandle::OpenForReading(dir.File("short"));
  char buffer[4];
  // From offset 1 the file "abc" has just two bytes left, "bc", so reading 2 succeeds and reading
  // 4 cannot.
  EXPECT_TRUE(in.ReadAt(1, buffer, 2));
  EXPECT_FALSE(in.ReadAt(1, buffer, 4));  // the file ends first
}

TEST(FileHandleTest, CopyFileHonoursOverwriteAndNeverEatsItsSource) {
  testing::TempDir dir;
  const std::string src = dir.File("src"), dst = dir.File("dst");
  WriteText(src, "new contents");
  WriteText(dst, "old");

  EXPECT_FALSE(CopyFile(src, dst, false));
  EXPECT_EQ(ReadText(dst), "old");
  EXPECT_TRUE(CopyFile(src, dst, true));
  EXPECT_EQ(ReadText(dst), "new contents");

  EXPECT_TRUE(CopyFile(src, dir.File("fresh"), false));
  EXPECT_EQ(ReadText(dir.File("fresh")), "new contents");

  // Onto itself, also by another name: refused, the source intact.
  std::filesystem::create_hard_link(src, dir.File("alias"));
  EXPECT_FALSE(CopyFile(src, src, true));
  EXPECT_FALSE(CopyFile(src, dir.File("alias"), true));
  EXPECT_EQ(ReadText(src), "new contents");

  EXPECT_FALSE(CopyFile(dir.File("missing"), dir.File("never"), true));
  EXPECT_FALSE(FileExists(dir.File("never")));

  EXPECT_TRUE(DeleteFile(dst));
  EXPECT_FALSE(FileExists(dst));
  EXPECT_FALSE(DeleteFile(dst));
}

}  // namespace
}  // namespace riviz
