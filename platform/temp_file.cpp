// Temporary files: directory lookup, creation with mkstemp, and the deleting owner.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

namespace riviz {

// Makes files under names the system completes and ties each to an object that deletes it. Create
// builds the name pattern, has the file made and opened in one call, and puts path and handle into
// a TempFile. An empty path_ means that nothing is owned; Release, Remove and both moves keep to
// that. GetTempFileName is Create followed by Release.
std::string GetTempPath() {
  const char* env = ::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// exchange makes other.path_ empty for certain, which a plain string move does not promise;
// otherwise the destructor of other could delete the file.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), handle_(std::move(other.handle_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    handle_ = std::move(other.handle_);
  }
  return *this;
}

std::optional<TempFile> TempFile::Create(std::string_view prefix, std::string_view dir) {
  // The length 2 is needed: made from the bare literal, the view would stop at the zero byte and
  // look for '/' only.
  if (prefix.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string name = dir.empty() ? GetTempPath() : std::string(dir);
  if (name.empty() || name.back() != '/') name += '/';
  name.append(prefix);
  name += "XXXXXX";
  // mkstemp creates the file with O_EXCL and mode 0600 whatever the umask.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  TempFile file;
  file.path_ = std::move(name);
  file.handle_.Reset(fd);
  return file;
}

std::string TempFile::Release() {
  handle_.Reset();
  return std::exchange(path_, {});
}

bool TempFile::Remove() {
  handle_.Reset();
  if (path_.empty()) return false;
  bool removed = DeleteFile(path_);
  // Cleared even when deleting failed, so the destructor does not try again.
  path_.clear();
  return removed;
}

std::optional<std::string> GetTempFileName(std::string_view dir, std::string_view prefix) {
  std::optional<TempFile> file = TempFile::Create(prefix, dir);
  if (!file) return std::nullopt;
  return file->Release();
}

}  // namespace riviz
