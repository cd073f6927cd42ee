// Version information: the record of a built library, its absence, and files that lie about themselves.
#include "platform/version_info.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace riviz {
namespace {

using Bytes = std::vector<unsigned char>;

// Checks that the fixed version record is read from a built library and that anything without a
// sound record yields none. Real inputs are a versioned library, a plain one and truncated copies.
// The others are small ELF files made in memory: MakeFakeElf describes a well-formed file, a case
// patches one part of that description, Serialize turns it into bytes, and the result goes through
// a temporary directory to ReadFixedFileInfo. Since the unpatched description must read, a refusal
// can be put down to the patch.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(VersionInfoTest, ReadsTheRecordOfABuiltLibrary) {
  std::optional<FixedFileInfo> info = ReadFixedFileInfo(KRVERSIONED_PATH);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->signature, kFixedFileInfoSignature);
  EXPECT_EQ(info->file_version_ms, 0x00050003u);  // 5.3
  EXPECT_EQ(info->file_version_ls, 0x00080000u);  // 8.0
  EXPECT_EQ(info->product_version_ms, 0x00050003u);
  EXPECT_EQ(info->product_version_ls, 0x00080000u);
  EXPECT_EQ(info->file_type, 2u);

  // The same record through the size, data and query calls.
  std::uint32_t size = GetFileVersionInfoSize(KRVERSIONED_PATH);
  ASSERT_GT(size, sizeof(FixedFileInfo) - 1);
  // Rounds up to whole 32-bit words, so the block is aligned for the record and never smaller than
  // size: 53 bytes would take 14 words.
  std::vector<std::uint32_t> block((size + 3) / 4);
  // A buffer size one byte short is refused outright instead of receiving a partial record.
  EXPECT_FALSE(GetFileVersionInfo(KRVERSIONED_PATH, size - 1, block.data()));
  ASSERT_TRUE(GetFileVersionInfo(KRVERSIONED_PATH, size, block.data()));
  const FixedFileInfo* queried = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(VerQueryValue(block.data(), "\\", &queried, &length));
  ASSERT_EQ(length, sizeof(FixedFileInfo));
  // Both ways of reading must give the same record byte for byte, not just the fields compared
  // above.
  EXPECT_EQ(std::memcmp(queried, &*info, sizeof *queried), 0);
  const void* value = nullptr;

  EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo", &value, &length));
  // Same length but all zero: the query has to look at the content of the block before answering.
  std::vector<std::uint32_t> not_a_block(block.size(), 0);
  EXPECT_FALSE(VerQueryValue(not_a_block.data(), "\\", &value, &length));
}

TEST(VersionInfoTest, FilesWithoutARecordHaveNone) {
  testing::TempDir dir;
  // The fixed seed gives the same garbage on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  Bytes garbage(4096);
  for (auto& b : garbage) b = static_cast<unsigned char>(random());
  WriteBytes(dir.File("garbage"), garbage);
  WriteBytes(dir.File("empty"), {});

  // The last path is the directory itself, which exists but cannot be read as a file.
  for (const std::string& path : {std::string(KRPLAIN_PATH), dir.File("garbage"), dir.File("empty"),
                                  dir.File("missing"), dir.path().string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadFixedFileInfo(path));
    EXPECT_EQ(GetFileVersionInfoSize(path), 0u);
  }
}

TEST(VersionInfoTest, TruncatedLibraryHasNoRecord) {
  testing::TempDir dir;
  const Bytes whole = ReadBytes(KRVERSIONED_PATH);
  // Keeps the prefixes below within the buffer and makes sure that they are real cuts.
  ASSERT_GT(whole.size(), 1000u);
  // 4 bytes hold just the ELF magic and 16 the identification bytes; 63 and 64 lie on either side
  // of a complete 64-bit header. The last length loses a single byte, which must already be enough
  // to lose the record.
  for (std::size_t length : {std::size_t{4}, std::size_t{16}, std::size_t{63}, std::size_t{64},
                             whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(length);
    WriteBytes(dir.File("cut"), Bytes(whole.begin(), whole.begin() + length));
    EXPECT_FALSE(ReadFixedFileInfo(dir.File("cut")));
  }
}

// A minimal ELF file: the header, a section-name table, the version record and
// the section table (null, .shstrtab, .riviz_version), in either class.
struct FakeSection {
  // An offset into the name table, not a text: 11 selects ".riviz_version" in kNames.
  std::uint32_t name;
  std::uint32_t type;
  // Kept at 64 bits for both classes; Serialize narrows it to the field of the class being
  // written.
  std::uint64_t offset;
  std::uint64_t size;
  // Matters in section 0 only, where it carries the name table's index when shstrndx is
  // SHN_XINDEX.
  std::uint32_t link = 0;
};

// Describes a file whose claims can differ from its layout. The header fields hold what the file
// says about itself, while table_at and record_at remember where things really are, so a patch can
// falsify a claim and still compute offsets from the truth.
struct FakeElf {
  bool is64;
  // Separate from is64, so the class byte can be wrong while the structures keep their real
  // layout.
  unsigned char elf_class;
  unsigned char data = ELFDATA2LSB;
  // The second magic byte, which is enough to make the file something other than ELF.
  char magic1 = 'E';
  std::uint64_t shoff;
  std::uint16_t shentsize;
  std::uint16_t shnum;
  std::uint16_t shstrndx;
  std::vector<FakeSection> sections;
  Bytes body;              // the file up to the section table, header space included
  std::uint64_t table_at;  // where the table really is
  std::uint64_t record_at;
};

constexpr char kNames[] = "\0.shstrtab\0.riviz_version";  // offsets 1 and 11

// Lays out header space, names, padding and record, and returns a description that tells the
// truth. For ELF64 the names start at 64 and take 26 bytes, padding moves 90 to 92, and the
// 52-byte record ends at 144, where the table goes. For ELF32 the same steps give 52, 78, 80 and
// 132.
FakeElf MakeFakeElf(bool is64) {
  FakeElf f{};
  f.is64 = is64;
  f.elf_class = is64 ? ELFCLASS64 : ELFCLASS32;
  const std::uint64_t header = is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  f.body.assign(header, 0);
  const std::uint64_t names_at = f.body.size();
  f.body.insert(f.body.end(), std::begin(kNames), std::end(kNames));
  while (f.body.size() % 4) f.body.push_back(0);
  f.record_at = f.body.size();
  const std::uint32_t record[13] = {kFixedFileInfoSignature,
                                    0x10000,
                                    0x00050003,
                                    0x00070000,
                                    0x00050003,
                                    0x00070000,
                                    0x3F,
                                    0,
                                    0x40004,
                                    2,
                                    0,
                                    0,
                                    0};
  for (std::uint32_t word : record) {
    // Written low byte first to match ELFDATA2LSB whatever the host's order: 0x00050003 becomes 03
    // 00 05 00.
    for (int i = 0; i < 4; ++i) f.body.push_back(static_cast<unsigned char>(word >> (8 * i)));
  }
  f.table_at = f.body.size();
  f.shoff = f.table_at;
  f.shentsize = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  // The order is fixed, because the cases patch by index: 0 is the null section, 1 the name table,
  // 2 the record.
  f.sections = {{0, SHT_NULL, 0, 0},
                {1, SHT_STRTAB, names_at, sizeof kNames},
                {11, SHT_PROGBITS, f.record_at, sizeof record}};
  f.shnum = 3;
  f.shstrndx = 1;
  return f;
}

// Puts the header into the space reserved at the start of the body and appends the section table
// right behind the body. The table's real place never follows f.shoff, so a patched offset is a
// false claim and not a moved table.
template <typename Ehdr, typename Shdr>
Bytes Serialize(const FakeElf& f) {
  Bytes out = f.body;
  Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[1] = static_cast<unsigned char>(f.magic1);
  eh.e_ident[EI_CLASS] = f.elf_class;
  eh.e_ident[EI_DATA] = f.data;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_DYN;
  eh.e_version = EV_CURRENT;
  eh.e_ehsize = sizeof(Ehdr);
  // For ELF32 the cast keeps the low 32 bits, so 0xFFFFFFFFFFFFFFF0 becomes 0xFFFFFFF0, still far
  // beyond the end of the file.
  eh.e_shoff = static_cast<decltype(eh.e_shoff)>(f.shoff);
  eh.e_shentsize = f.shentsize;
  eh.e_shnum = f.shnum;
  eh.e_shstrndx = f.shstrndx;
  std::memcpy(out.data(), &eh, sizeof eh);
  for (const FakeSection& s : f.sections) {
    Shdr sh{};
    sh.sh_name = s.name;
    sh.sh_type = s.type;
    sh.sh_offset = static_cast<decltype(sh.sh_offset)>(s.offset);
    sh.sh_size = static_cast<decltype(sh.sh_size)>(s.size);
    sh.sh_link = s.link;
    const auto* p = reinterpret_cast<const unsigned char*>(&sh);
    out.insert(out.end(), p, p + sizeof sh);
  }
  return out;
}

// Chooses the layout by is64, not by the class byte, which a case may have falsified.
Bytes Serialize(const FakeElf& f) {
  return f.is64 ? Serialize<Elf64_Ehdr, Elf64_Shdr>(f) : Serialize<Elf32_Ehdr, Elf32_Shdr>(f);
}

// Each case changes one claim of a sound file. Two changes stay readable because ELF defines them:
// a section count of 0 moves the count to section 0's size, and SHN_XINDEX moves the name table's
// index to its link. The others sit at or beyond a limit, such as name index 3 with sections 0 to
// 2, or 51 bytes for a record of 52.
TEST(VersionInfoTest, ReadsBothClassesAndRefusesEveryLie) {
  // 16 below the 64-bit limit, so an unguarded sum wraps to a small number: adding the record's 52
  // bytes gives 36, which would pass a check against the file size.
  constexpr std::uint64_t kHuge = 0xFFFFFFFFFFFFFFF0u;
  struct Case {
    const char* what;
    std::function<void(FakeElf&)> patch;
    bool readable;
  } cases[] = {
      // clang-format off
      {"well formed", [](FakeElf&) {}, true},
      {"extended section count", [](FakeElf& f) { f.shnum = 0; f.sections[0].size = 3; }, true},
      {"extended name index",
       [](FakeElf& f) { f.shstrndx = SHN_XINDEX; f.sections[0].link = 1; }, true},
      {"bad signature", [](FakeElf& f) { f.body[f.record_at] ^= 0xFF; }, false},
      {"not ELF", [](FakeElf& f) { f.magic1 = 'X'; }, false},
      {"unknown class", [](FakeElf& f) { f.elf_class = 9; }, false},
      {"big-endian", [](FakeElf& f) { f.data = ELFDATA2MSB; }, false},
      {"no section table", [](FakeElf& f) { f.shoff = 0; }, false},
      {"table past the end", [](FakeElf& f) { f.shoff = f.table_at + 4096; }, false},
      {"table offset wraps", [](FakeElf& f) { f.shoff = kHuge; }, false},
      {"entry size too small", [](FakeElf& f) { f.shentsize = 8; }, false},
      {"more sections than stored", [](FakeElf& f) { f.shnum = 4000; }, false},
      {"extended count huge", [](FakeElf& f) { f.shnum = 0; f.sections[0].size = kHuge; }, false},
      {"name table index out of range", [](FakeElf& f) { f.shstrndx = 3; }, false},
      {"name table past the end", [](FakeElf& f) { f.sections[1].offset = kHuge; }, false},
      {"name table too long", [](FakeElf& f) { f.sections[1].size = 1u << 30; }, false},
      {"name table without bits", [](FakeElf& f) { f.sections[1].type = SHT_NOBITS; }, false},
      {"name offset outside the table", [](FakeElf& f) { f.sections[2].name = 4000; }, false},
      {"other section name", [](FakeElf& f) { f.sections[2].name = 1; }, false},
      {"record past the end", [](FakeElf& f) { f.sections[2].offset = f.table_at + 4096; }, false},
      {"record offset wraps", [](FakeElf& f) { f.sections[2].offset = kHuge; }, false},
      {"record too short", [](FakeElf& f) { f.sections[2].size = 51; }, false},
      {"record without bits", [](FakeElf& f) { f.sections[2].type = SHT_NOBITS; }, false},
  };
  // clang-format on
  testing::TempDir dir;
  for (bool is64 : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(is64 ? "ELF64: " : "ELF32: ") + c.what);
      // Built anew for each case, so that patches do not add up.
      FakeElf elf = MakeFakeElf(is64);
      c.patch(elf);
      WriteBytes(dir.File("fake"), Serialize(elf));
      std::optional<FixedFileInfo> info = ReadFixedFileInfo(dir.File("fake"));
      ASSERT_EQ(info.has_value(), c.readable);
      if (info) {
        EXPECT_EQ(info->file_version_ms, 0x00050003u);
        // 7.0 here against 8.0 in the built library, so the record cannot have come from there.
        EXPECT_EQ(info->file_version_ls, 0x00070000u);
      }
    }
  }
}

}  // namespace
}  // namespace riviz
