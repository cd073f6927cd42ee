// Stream fields through KrEntry's dispatch interface: LoadFieldValueFromFile, SaveFieldValueToFile and their writing by Update, on fresh trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/hresult.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {
namespace {

// The entry's full name, as EntryOf takes it, runs from the tree down; kPatDn names the same entry
// from the leaf up for the client calls. Tests use the first for the object under test and the
// second to look at the store without going through that object.
constexpr const char* kPat = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Pat";
constexpr const char* kPatDn = "CN=Pat.OU=Sales.O=Acme";
// Lee starts without a stream, and EntryWithoutTheFieldGetsItOnUpdate asserts that first, so no
// other setup may give this entry a script.
constexpr const char* kLee = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\CN=Lee";
constexpr const char* kLeeDn = "CN=Lee.OU=Sales.O=Acme";
constexpr const char* kScript = "Login Script";

void WriteFile(const std::string& path, const std::string& bytes) {
  // The ofstream is a temporary, so the file is flushed and closed when this statement ends, and a
  // Load on the next line finds all its bytes.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened gives nullopt and an empty file gives an empty string, so a
// comparison tells a missing file from an empty one.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from one position to the next, so a lost or repeated piece shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern so that aligned blocks differ
  // too. Position 0 holds 0, position 256 holds 1793 & 0xFF = 1, and position 32768 holds 130, so
  // a 32768-byte piece copied twice or dropped changes the content.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A refusal by the method itself arrives as DISP_E_EXCEPTION, with its own number in scode. The
// description is compared only when a text is given, but is printed whenever the number differs.
void ExpectMessage(const LateResult& r, SCODE code, std::string_view text = {}) {
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.scode, code) << r.description;
  if (!text.empty()) {
    EXPECT_EQ(r.description, text);
  }
}

// Each test gets its own temporary directory, so the "KRD" files made there can be counted.
class StreamFilesTest : public ModelTree {
 protected:
  void SetUp() override {
    RIVIZ_STORE_ONLY("Login Script, the users' stream field, is of the store's base schema");
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = getenv("TMPDIR")) old_tmpdir_ = old;
    std::filesystem::create_directory(temp_dir());
    // TMPDIR is switched before the base SetUp, so whatever that starts already sees the new
    // directory. This also means dir_ is used before ModelTree::SetUp has run.
    setenv("TMPDIR", temp_dir().c_str(), 1);
    ModelTree::SetUp();
  }
  void TearDown() override {
    // googletest calls TearDown even when SetUp skipped the test. The base was not set up then and
    // old_tmpdir_ may be empty, so going on could unset a TMPDIR that was never changed.
    if (IsSkipped()) return;
    ModelTree::TearDown();
    // An unset TMPDIR is restored as unset, not as an empty string.
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  std::string temp_dir() const { return dir_.File("tmp"); }
  std::string File(std::string_view name) const { return dir_.File(name); }

  // The "KRD" temporary files now in the test's temporary directory.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(temp_dir())) {
      std::string name = item.path().filename().string();
      // rfind with position 0 can match only at the start, so this is a prefix test. The
      // directory's order is unspecified, which is why tests index the result only after asserting
      // that it holds one name.
      if (name.rfind("KRD", 0) == 0) found.push_back(item.path().string());
    }
    return found;
  }

  // The entry's stream as the client reads it; nullopt when it has none.
  std::optional<std::string> Stream(const char* dn) {
    std::int32_t fd = -1;
    // Any result other than KR_OK gives nullopt, while a stream that exists but is empty gives an
    // empty string.
    if (KrDSOpenStream(ctx(), dn, kScript, KR_STREAM_READ, &fd) != KR_OK) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
    ::close(fd);
    return bytes;
  }
  void SetStream(const char* dn, const std::string& bytes) {
    std::int32_t fd = -1;
    // ASSERT macros return from the enclosing function, which must therefore be void; here they
    // end this helper, not the test that called it.
    ASSERT_EQ(KrDSOpenStream(ctx(), dn, kScript, KR_STREAM_WRITE, &fd), KR_OK);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  static LateResult Load(IDispatch* entry, const std::string& file, const char* field = kScript) {
    return LateCall(entry, "LoadFieldValueFromFile", Args(Variant(field), Variant(file)));
  }
  static LateResult Save(IDispatch* entry, const std::string& file, const char* field = kScript) {
    return LateCall(entry, "SaveFieldValueToFile", Args(Variant(field), Variant(file)));
  }
  // A Variant as third argument picks this overload and a string literal picks the one that names
  // a field, so callers wrap the overwrite flag as Variant(true).
  static LateResult Save(IDispatch* entry, const std::string& file, Variant overwrite) {
    return LateCall(entry, "SaveFieldValueToFile",
                    Args(Variant(kScript), Variant(file), std::move(overwrite)));
  }
  static LateResult Update(IDispatch* entry) { return LateCall(entry, "Update"); }

  std::optional<std::string> old_tmpdir_;
};

TEST_F(StreamFilesTest, FieldOfAnotherSyntaxIsRefusedWithoutATemporaryFile) {
  Ref<IDispatch> pat = EntryOf(kPat);
  WriteFile(File("in.txt"), "data");
  ExpectMessage(Load(pat.get(), File("in.txt"), "surname"), 806,
                "Field 'surname' is not of type KrStream");
  // The field is asked for as "Surname" here and as "surname" above, yet both messages must show
  // the lower-case name.
  ExpectMessage(Save(pat.get(), File("out.txt"), "Surname"), 806,
                "Field 'surname' is not of type KrStream");
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(File("out.txt")));
  EXPECT_EQ(LateCall(pat.get(), "GetFieldValue", Args(Variant("Surname"))).text(), "Doe");
}

TEST_F(StreamFilesTest, LoadKeepsAPrivateTemporaryFileThatSaveGivesBeforeUpdate) {
  SetStream(kPatDn, "directory bytes");
  Ref<IDispatch> pat = EntryOf(kPat);
  LateResult saved = Save(pat.get(), File("before.txt"));
  ASSERT_EQ(saved.hr, S_OK) << saved.description;
  EXPECT_TRUE(saved.boolean());
  EXPECT_EQ(ReadFile(File("before.txt")), "directory bytes");

  WriteFile(File("in.txt"), "loaded bytes");
  LateResult loaded = Load(pat.get(), File("in.txt"));
  ASSERT_EQ(loaded.hr, S_OK) << loaded.description;
  EXPECT_TRUE(loaded.boolean());
  std::vector<std::string> temps = TempFiles();
  ASSERT_EQ(temps.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(temps[0].c_str(), &st), 0);
  // Only the owner may read or write the copy.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_TRUE(Save(pat.get(), File("after.txt")).boolean());
  EXPECT_EQ(ReadFile(File("after.txt")), "loaded bytes");
  EXPECT_EQ(Stream(kPatDn), "directory bytes");  // nothing sent yet

  // A second load replaces the first temporary file.
  WriteFile(File("in2.txt"), "second load");
  ASSERT_EQ(Load(pat.get(), File("in2.txt")).hr, S_OK);
  ASSERT_EQ(TempFiles().size(), 1u);
  // With one file left and its name new, the first temporary file must be gone, not rewritten in
  // place.
  EXPECT_NE(TempFiles()[0], temps[0]);
  // after.txt exists from the save above, so this one has to ask for overwriting.
  EXPECT_TRUE(Save(pat.get(), File("after.txt"), Variant(true)).boolean());
  EXPECT_EQ(ReadFile(File("after.txt")), "second load");
}

TEST_F(StreamFilesTest, DroppingTheFieldDeletesTheLoadedFile) {
  struct Case {
    const char* name;
    const char* member;  // "" releases the entry
    std::vector<const char*> args;
  } cases[] = {
      {"Abort", "Abort", {}},
      {"a read of the field", "GetFieldValue", {kScript}},
      {"a set of the field", "SetFieldValue", {kScript, "text"}},
      {"the entry's end", "", {}},
  };
  SetStream(kPatDn, "kept");
  WriteFile(File("in.txt"), "dropped");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IDispatch> pat = EntryOf(kPat);
    ASSERT_EQ(Load(pat.get(), File("in.txt")).hr, S_OK);
    ASSERT_EQ(TempFiles().size(), 1u);
    // With no member to call, Reset drops the test's reference, and pat is then null, so the
    // checks through the entry below are skipped.
    if (*c.member) {
      std::vector<Variant> args;
      for (const char* a : c.args) args.emplace_back(a);
      LateCall(pat.get(), c.member, std::move(args));
    } else {
      pat.Reset();
    }
    EXPECT_TRUE(TempFiles().empty());
    if (pat) {
      // The dropped load must leave nothing to send: Update still succeeds, and the store keeps
      // "kept" even after the field was set to a text.
      LateResult updated = Update(pat.get());
      EXPECT_EQ(updated.hr, S_OK) << updated.description;
      EXPECT_TRUE(Save(pat.get(), File("out.txt"), Variant(true)).boolean());
      EXPECT_EQ(ReadFile(File("out.txt")), "kept");
    }
    EXPECT_EQ(Stream(kPatDn), "kept");
  }
}

TEST_F(StreamFilesTest, UpdateWritesTheLoadedFileWhole) {
  // Sizes around the copy buffer: an empty file cuts the stream, a full last
  // buffer is followed by the read of 0 bytes that ends the copy.
  const std::size_t sizes[] = {0, 1, 32767, 32768, 32769, 1u << 20};
  // One entry object serves all sizes, so each Update must also leave it ready for another Load.
  Ref<IDispatch> pat = EntryOf(kPat);
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    // These 30 bytes are longer than the first two sizes, so a write that did not cut the old
    // stream would show as a wrong size.
    SetStream(kPatDn, "previous content of the stream");
    std::string bytes = Pattern(size);
    WriteFile(File("in.bin"), bytes);
    ASSERT_EQ(Load(pat.get(), File("in.bin")).hr, S_OK);
    LateResult updated = Update(pat.get());
    ASSERT_EQ(updated.hr, S_OK) << updated.description;
    EXPECT_TRUE(updated.boolean());
    EXPECT_TRUE(TempFiles().empty());
    std::optional<std::string> stored = Stream(kPatDn);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), size);
    // Comparing inside EXPECT_TRUE keeps up to a megabyte of binary data out of a failure message;
    // the size check above already tells a short copy.
    EXPECT_TRUE(*stored == bytes);
    // Saved back from the directory, byte for byte.
    EXPECT_TRUE(Save(pat.get(), File("out.bin"), Variant(true)).boolean());
    EXPECT_TRUE(ReadFile(File("out.bin")) == bytes);
  }
}

TEST_F(StreamFilesTest, EntryWithoutTheFieldGetsItOnUpdate) {
  Ref<IDispatch> lee = EntryOf(kLee);
  ASSERT_FALSE(Stream(kLeeDn));
  // An absent field is not an error: the call succeeds, returns False and creates no file.
  LateResult empty = Save(lee.get(), File("out.txt"));
  ASSERT_EQ(empty.hr, S_OK) << empty.description;
  EXPECT_FALSE(empty.boolean());
  EXPECT_FALSE(std::filesystem::exists(File("out.txt")));

  WriteFile(File("in.txt"), "first script");
  ASSERT_EQ(Load(lee.get(), File("in.txt")).hr, S_OK);
  LateResult updated = Update(lee.get());
  ASSERT_EQ(updated.hr, S_OK) << updated.description;
  EXPECT_EQ(Stream(kLeeDn), "first script");
  // A second entry object has no load of its own, so what it saves must come from the store.
  Ref<IDispatch> again = EntryOf(kLee);
  EXPECT_TRUE(Save(again.get(), File("out.txt")).boolean());
  EXPECT_EQ(ReadFile(File("out.txt")), "first script");
}

TEST_F(StreamFilesTest, OverwriteExistingDecidesWhetherAFileIsReplaced) {
  struct Case {
    const char* name;
    Variant overwrite;
    bool replaced;
  };
  Case cases[] = {
      {"left out", Variant::Missing(), false}, {"Null", Variant::Null(), false},
      {"False", Variant(false), false},        {"0", Variant(std::int32_t{0}), false},
      {"True", Variant(true), true},           {"text True", Variant("True"), true},
      {"-1", Variant(std::int32_t{-1}), true},
  };
  SetStream(kPatDn, "new");
  Ref<IDispatch> pat = EntryOf(kPat);
  // The reference is not const because each case's Variant is moved into the call.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Longer than the stream, so a replacement that did not truncate shows.
    WriteFile(File("out.txt"), "an existing, longer file");
    ::chmod(File("out.txt").c_str(), 0640);
    LateResult saved = Save(pat.get(), File("out.txt"), std::move(c.overwrite));
    // Declining to replace a file is reported as False with S_OK, not as a failure.
    ASSERT_EQ(saved.hr, S_OK) << saved.description;
    EXPECT_EQ(saved.boolean(), c.replaced);
    EXPECT_EQ(ReadFile(File("out.txt")), c.replaced ? "new" : "an existing, longer file");
    struct stat st {};
    ASSERT_EQ(::stat(File("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  // A text that does not convert to a boolean is refused before the file is touched, which still
  // holds "new" from the last case.
  EXPECT_EQ(Save(pat.get(), File("out.txt"), Variant("maybe")).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(ReadFile(File("out.txt")), "new");
}

TEST_F(StreamFilesTest, FailedCopiesRaiseAndLeaveNoFiles) {
  SetStream(kPatDn, "content");
  Ref<IDispatch> pat = EntryOf(kPat);
  std::filesystem::create_directory(File("folder"));
  // The missing file fails on opening, whereas a folder can be opened for reading and fails at the
  // first read. Neither may leave a temporary file.
  for (const char* source : {"missing.txt", "folder"}) {
    SCOPED_TRACE(source);
    ExpectMessage(Load(pat.get(), File(source)), 808, "Error loading stream attribute from file");
    EXPECT_TRUE(TempFiles().empty());
  }
  for (const char* dest : {"no such folder/out.txt", "folder"}) {
    SCOPED_TRACE(dest);
    // Overwriting is allowed here, so an existing folder must raise the error rather than return
    // False.
    ExpectMessage(Save(pat.get(), File(dest), Variant(true)), 809,
                  "Error saving stream attribute to file");
  }

  // A zero byte would cut a name to another file's: refused before any file is touched.
  WriteFile(File("cut"), "other file");
  // The zero byte is built with std::string(1, '\0') because appending the literal "\0" would add
  // nothing. Cut at that byte, the name would be that of the existing file "cut".
  ExpectMessage(Load(pat.get(), File("cut") + std::string(1, '\0') + "x"), 831);
  ExpectMessage(Save(pat.get(), File("cut") + std::string(1, '\0') + "x", Variant(true)), 831);
  EXPECT_EQ(ReadFile(File("cut")), "other file");
  EXPECT_TRUE(TempFiles().empty());

  // Saving the loaded temporary file onto itself is refused, not truncated.
  WriteFile(File("in.txt"), "loaded");
  ASSERT_EQ(Load(pat.get(), File("in.txt")).hr, S_OK);
  ASSERT_EQ(TempFiles().size(), 1u);
  std::string temp = TempFiles()[0];
  ExpectMessage(Save(pat.get(), temp, Variant(true)), 809);
  EXPECT_EQ(ReadFile(temp), "loaded");
  // The refused save must leave the load pending, so Update still sends it.
  ASSERT_EQ(Update(pat.get()).hr, S_OK);
  EXPECT_EQ(Stream(kPatDn), "loaded");
}

TEST_F(StreamFilesTest, UnreadableTemporaryFileFailsUpdateAndLeavesTheStream) {
  SetStream(kPatDn, "kept");
  Ref<IDispatch> pat = EntryOf(kPat);
  WriteFile(File("in.txt"), "lost");
  ASSERT_EQ(Load(pat.get(), File("in.txt")).hr, S_OK);
  ASSERT_EQ(TempFiles().size(), 1u);
  // remove returns false when there was nothing to delete, so the assertion proves that the
  // entry's file is really gone before Update looks for it.
  ASSERT_TRUE(std::filesystem::remove(TempFiles()[0]));
  ExpectMessage(Update(pat.get()), 808, "Error loading stream attribute from file");
  EXPECT_EQ(Stream(kPatDn), "kept");
}

TEST_F(StreamFilesTest, CopyFailingHalfwayFailsUpdateAndLeavesTheStream) {
  SetStream(kPatDn, "kept");
  Ref<IDispatch> pat = EntryOf(kPat);
  WriteFile(File("in.txt"), "lost");
  ASSERT_EQ(Load(pat.get(), File("in.txt")).hr, S_OK);
  ASSERT_EQ(TempFiles().size(), 1u);
  // A folder where the loaded file was opens, and then fails the first read of the copy.
  std::string temp = TempFiles()[0];
  ASSERT_TRUE(std::filesystem::remove(temp));
  ASSERT_TRUE(std::filesystem::create_directory(temp));
  ExpectMessage(Update(pat.get()), 808, "Error loading stream attribute from file");
  // The source opened this time, so an Update that cut the stream before its copy succeeded would
  // leave it empty here.
  EXPECT_EQ(Stream(kPatDn), "kept");
  std::filesystem::remove(temp);
}

TEST_F(StreamFilesTest, LoadFromAPipeCopiesPastShortReads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string first(10000, 'a');
  const std::string rest = Pattern(30000);
  // Nobody reads yet, so this write relies on 10000 bytes fitting in the pipe's buffer.
  ASSERT_EQ(::write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // The rest is written only once the first piece has been read, so the
  // load's first read is a short one in the middle of the data.
  std::thread writer([&] {
    // FIONREAD gives the bytes still unread in the pipe. Starting at 1 only matters until the
    // first ioctl fills it in.
    int pending = 1;
    while (::ioctl(fds[0], FIONREAD, &pending) == 0 && pending > 0) sched_yield();
    EXPECT_EQ(::write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fds[1]);
  });
  Ref<IDispatch> pat = EntryOf(kPat);
  // Opening this path gives the load another descriptor for the same pipe, and it sees the end of
  // the data once the writer closes fds[1].
  LateResult loaded = Load(pat.get(), "/dev/fd/" + std::to_string(fds[0]));
  // Whatever the load did, the pipe is drained so the writer ends.
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // If the load failed early, the first piece would stay in the pipe and the writer would spin
  // forever. With O_NONBLOCK set, this loop empties the pipe and stops instead of waiting.
  char sink[4096];
  while (::read(fds[0], sink, sizeof sink) > 0) {
  }
  // The join comes before the ASSERT below, because returning with a joinable std::thread would
  // terminate the program. It also comes before fds[0] is closed, since the writer polls that
  // descriptor.
  writer.join();
  ::close(fds[0]);
  ASSERT_EQ(loaded.hr, S_OK) << loaded.description;
  EXPECT_TRUE(Save(pat.get(), File("out.bin")).boolean());
  // All 40000 bytes must arrive in order; a load that took its short first read for the end would
  // keep only the first 10000.
  EXPECT_TRUE(ReadFile(File("out.bin")) == first + rest);
}

}  // namespace
}  // namespace riviz::testing
