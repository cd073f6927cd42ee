// Version information of a library or program file, read from the file without loading it.
//
// The version is the fixed-file-information record that riviz_version_record()
// (cmake/RivizTargets.cmake) places in the ELF section ".riviz_version": 13
// little-endian 32-bit words, the signature 0xFEEF04BD first (FixedFileInfo
// below, in that order). The file is parsed as ELF32 or ELF64, little-endian;
// every offset and size in it is checked against the file, so a truncated,
// foreign or hostile file, or one without the section, has no version
// information: never a crash or a read outside the file.
//
// The calls come in the usual sequence: GetFileVersionInfoSize, then
// GetFileVersionInfo into a block of that size that the caller owns, then
// VerQueryValue(block, "\\") for the record inside the block. ReadFixedFileInfo
// does all three. Threading: no shared state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace riviz {

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
inline constexpr std::string_view kVersionSectionName = ".riviz_version";

struct FixedFileInfo {
  std::uint32_t signature;
  std::uint32_t struct_version;
  std::uint32_t file_version_ms;  // major << 16 | minor
  std::uint32_t file_version_ls;  // build << 16 | revision
  std::uint32_t product_version_ms;
  std::uint32_t product_version_ls;
  std::uint32_t file_flags_mask;
  std::uint32_t file_flags;
  std::uint32_t file_os;
  std::uint32_t file_type;
  std::uint32_t file_subtype;
  std::uint32_t file_date_ms;
  std::uint32_t file_date_ls;
};
static_assert(sizeof(FixedFileInfo) == 13 * sizeof(std::uint32_t));

// The version record of the file, or nothing.
std::optional<FixedFileInfo> ReadFixedFileInfo(const std::string& path);

// The size of the block GetFileVersionInfo fills; 0 when the file has no version information.
std::uint32_t GetFileVersionInfoSize(const std::string& path);
// Fills data (size bytes, 4-byte aligned, as any allocation is) with the version
// block. False when the file has no version information or size is too small.
bool GetFileVersionInfo(const std::string& path, std::uint32_t size, void* data);
// Finds a value in a block that GetFileVersionInfo filled. Only the root, "\\",
// is known: *value then points at the FixedFileInfo inside the block and *length
// is its size. False for any other name or a block that is not a version block.
bool VerQueryValue(const void* block, std::string_view sub_block, const void** value,
                   std::uint32_t* length);
// The same for the root, typed.
bool VerQueryValue(const void* block, std::string_view sub_block, const FixedFileInfo** info,
                   std::uint32_t* length);

}  // namespace riviz
