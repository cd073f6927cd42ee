// KTR 8 feature detection: the client library's version record and its iterator entry points.
#include "core/ktr8_detection.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/library.h"
#include "platform/version_info.h"

namespace riviz {
namespace {

// The path buffer the detection asks the loader to fill; a longer path counts as a failure.
constexpr std::uint32_t kModulePathSize = 256;
constexpr std::uint32_t kMinimumVersionHigh = 0x00050003;  // 5.3
constexpr std::uint32_t kMinimumVersionLow = 0x00070000;   // 7.0

// The file version record of the loaded library, or false.
bool ReadFileVersion(const Library& library, std::uint32_t* high, std::uint32_t* low) {
  char path[kModulePathSize];
  std::uint32_t length = GetModuleFileName(library.get(), path, kModulePathSize);
  if (length == 0 || length >= kModulePathSize) return false;
  std::uint32_t size = GetFileVersionInfoSize(path);
  if (size == 0) return false;
  // Words keep the block aligned for the record inside it.
  std::vector<std::uint32_t> block((size + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t));
  if (!GetFileVersionInfo(path, size, block.data())) return false;
  const FixedFileInfo* info = nullptr;
  std::uint32_t info_size = 0;
  if (!VerQueryValue(block.data(), "\\", &info, &info_size) || !info ||
      info_size < sizeof(FixedFileInfo)) {
    return false;
  }
  *high = info->file_version_ms;
  *low = info->file_version_ls;
  return true;
}

}  // namespace

Ktr8Detection DetectKtr8Features(std::string_view library_name) {
  Ktr8Detection result;
  Library library = Library::Load(library_name);
  if (!library) return result;
  std::uint32_t high = 0, low = 0;
  if (!ReadFileVersion(library, &high, &low)) return result;
  // Each half on its own: 6.0.0.0 passes the high half but not the low one.
  if (high < kMinimumVersionHigh || low < kMinimumVersionLow) return result;
  for (std::size_t i = 0; i < kIteratorOpCount; ++i) {
    result.entry_points[i] = library.Symbol(kIteratorNames[i]);
  }
  result.features = true;
  result.library = std::move(library);
  return result;
}

}  // namespace riviz
