// Version information: finds the ".riviz_version" section of an ELF file and checks its record.
//
// What is read, in order, each piece checked against the file's size first:
// the ELF header (identity, section table offset, entry size and count, index of
// the section-name table), the section table, the section-name table, and the
// 52 bytes of the version record. Counts and indexes past 0xFFFF are taken from
// section 0, as ELF's extended numbering says.
#include "platform/version_info.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_handle.h"

namespace riviz {
namespace {

// Looks up a fixed-size version record in an ELF file and returns it directly or inside a tagged
// block. ReadFixedFileInfo opens and vets the file, then picks the FindRecord instance for its
// class; GetFileVersionInfoSize and GetFileVersionInfo each repeat that whole read, so nothing is
// cached between them. VerQueryValue works on the filled block alone. Headers are copied raw into
// the Elf structs, hence the demand for a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "ELF headers are read in the host's byte order");

// "RVVI": marks a block filled by GetFileVersionInfo.
constexpr std::uint32_t kBlockMagic = 0x49565652u;

// Two 4-byte words and the 52-byte record make 60 bytes without padding. VerQueryValue tests magic
// and size before it hands out a pointer to info.
struct VersionBlock {
  std::uint32_t magic;
  std::uint32_t size;
  FixedFileInfo info;
};

// Section tables and name tables beyond this are not believed.
constexpr std::uint64_t kMaxTableBytes = 16u << 20;

class BoundedFile {
 public:
  BoundedFile(FileHandle fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  bool Read(std::uint64_t offset, void* out, std::uint64_t n) {
    // Subtracting after the offset test cannot wrap, while offset + n could. With size 100 and
    // offset 90, n = 20 exceeds the 10 bytes left and is refused.
    if (offset > size_ || n > size_ - offset) return false;
    return fd_.ReadAt(static_cast<off_t>(offset), out, static_cast<std::size_t>(n));
  }

 private:
  FileHandle fd_;
  std::uint64_t size_;
};

std::uint32_t LittleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::optional<FixedFileInfo> DecodeRecord(const unsigned char (&raw)[sizeof(FixedFileInfo)]) {
  std::uint32_t words[13];
  for (int i = 0; i < 13; ++i) words[i] = LittleEndian32(raw + 4 * i);
  if (words[0] != kFixedFileInfoSignature) return std::nullopt;
  FixedFileInfo info;
  // Relies on FixedFileInfo being exactly 13 words in file order, as the header's static_assert on
  // its size supports.
  std::memcpy(&info, words, sizeof info);
  return info;
}

template <typename Ehdr, typename Shdr>
std::optional<FixedFileInfo> FindRecord(BoundedFile& file) {
  Ehdr header;
  if (!file.Read(0, &header, sizeof header)) return std::nullopt;
  const std::uint64_t entry_size = header.e_shentsize;
  // Entries larger than Shdr are accepted, since entry_size is the stride. Smaller ones would let
  // the copy of the last entry run past the table.
  if (header.e_shoff == 0 || entry_size < sizeof(Shdr)) return std::nullopt;

  Shdr first;
  if (!file.Read(header.e_shoff, &first, sizeof first)) return std::nullopt;
  const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
  const std::uint64_t names_index =
      header.e_shstrndx == SHN_XINDEX ? first.sh_link : header.e_shstrndx;
  // Dividing the limit keeps count * entry_size from overflowing: 64-byte entries allow at most
  // 262144 sections. The divisor is not zero because of the entry size test above.
  if (count == 0 || names_index >= count || count > kMaxTableBytes / entry_size) {
    return std::nullopt;
  }
  std::vector<unsigned char> table(count * entry_size);
  if (!file.Read(header.e_shoff, table.data(), table.size())) return std::nullopt;
  auto section = [&](std::uint64_t index) {
    Shdr s;
    // Copied rather than cast, because a file-chosen stride need not keep entries aligned for
    // Shdr. The index must be below count.
    std::memcpy(&s, table.data() + index * entry_size, sizeof s);
    return s;
  };

  const Shdr names = section(names_index);
  // A NOBITS section occupies no file bytes, so its offset leads to no names. The size cap comes
  // before the allocation it bounds.
  if (names.sh_type == SHT_NOBITS || names.sh_size > kMaxTableBytes) return std::nullopt;
  std::vector<char> strings(names.sh_size);
  if (!file.Read(names.sh_offset, strings.data(), strings.size())) return std::nullopt;

  // Entry 0 is the reserved null section, so the search starts at 1.
  for (std::uint64_t i = 1; i < count; ++i) {
    const Shdr s = section(i);
    if (s.sh_name >= strings.size()) continue;
    const char* start = strings.data() + s.sh_name;
    // The length stops at the table's end, so a name without a terminator cannot be read beyond
    // it.
    std::string_view name(start, ::strnlen(start, strings.size() - s.sh_name));
    if (name != kVersionSectionName) continue;
    // The first section with the name decides: if it is unusable, the search ends without trying
    // later ones.
    if (s.sh_type == SHT_NOBITS || s.sh_size < sizeof(FixedFileInfo)) return std::nullopt;
    unsigned char raw[sizeof(FixedFileInfo)];
    if (!file.Read(s.sh_offset, raw, sizeof raw)) return std::nullopt;
    return DecodeRecord(raw);
  }
  return std::nullopt;
}

}  // namespace

std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path) {
  // O_NONBLOCK: opening a FIFO by mistake must not hang; only regular files are read.
  FileHandle fd = FileHandle::Open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  struct stat st {};
  // Asking the open descriptor, not the path, ties the type and size to the file that will be
  // read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  BoundedFile file(std::move(fd), static_cast<std::uint64_t>(st.st_size));

  unsigned char ident[EI_NIDENT];
  if (!file.Read(0, ident, sizeof ident)) return std::nullopt;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB ||
      ident[EI_VERSION] != EV_CURRENT) {
    return std::nullopt;
  }
  // The identity bytes are laid out alike in both classes, so the class is known before a header
  // type is chosen.
  switch (ident[EI_CLASS]) {
    case ELFCLASS64: return FindRecord<Elf64_Ehdr, Elf64_Shdr>(file);
    case ELFCLASS32: return FindRecord<Elf32_Ehdr, Elf32_Shdr>(file);
    default: return std::nullopt;
  }
}

std::uint32_t GetFileVersionInfoSize(const std::string& path) {
  return ReadFixedFileInfo(path) ? sizeof(VersionBlock) : 0;
}

bool GetFileVersionInfo(const std::string& path, std::uint32_t size, void* data) {
  if (!data || size < sizeof(VersionBlock)) return false;
  std::optional<FixedFileInfo> info = ReadFixedFileInfo(path);
  if (!info) return false;
  VersionBlock block{kBlockMagic, sizeof(VersionBlock), *info};
  // The block is built locally and copied last, so data stays untouched on every failure.
  std::memcpy(data, &block, sizeof block);
  return true;
}

bool VerQueryValue(const void* block, std::string_view sub_block, const void** value,
                   std::uint32_t* length) {
  if (!block || !value || !length) return false;
  // The result is used as a FixedFileInfo pointer into the block, so a misaligned block is refused
  // before its two header words are read.
  if (reinterpret_cast<std::uintptr_t>(block) % alignof(VersionBlock) != 0) return false;
  std::uint32_t header[2];
  std::memcpy(header, block, sizeof header);
  if (header[0] != kBlockMagic || header[1] < sizeof(VersionBlock)) return false;
  if (sub_block != "\\") return false;
  *value = static_cast<const char*>(block) + offsetof(VersionBlock, info);
  *length = sizeof(FixedFileInfo);
  return true;
}

bool VerQueryValue(const void* block, std::string_view sub_block, const FixedFileInfo** info,
                   std::uint32_t* length) {
  const void* value = nullptr;
  if (!info || !VerQueryValue(block, sub_block, &value, length)) return false;
  *info = static_cast<const FixedFileInfo*>(value);
  return true;
}

}  // namespace riviz
