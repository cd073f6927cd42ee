// TempDir: a fresh private folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace riviz::testing {

class TempDir {
 public:
  TempDir();  // under $TMPDIR (else /tmp), mode 0700
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace riviz::testing
