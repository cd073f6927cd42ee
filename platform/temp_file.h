// Temporary files: the temporary directory, unique names made by mkstemp, and TempFile, their owner.
//
// A temporary file is created by the naming call itself (so no other process can
// take the name first) and with mode 0600, readable and writable by its owner
// only. Its name is <directory>/<prefix><six characters chosen by the system>.
// Ownership: TempFile deletes its file when destroyed unless Release() handed the
// file over; GetTempFileName leaves deleting to the caller.
// Threading: all functions may be called from any thread; one TempFile object
// belongs to one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

namespace riviz {

// $TMPDIR when it is set and not empty, else "/tmp"; without a trailing slash.
std::string GetTempPath();

class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  ~TempFile() { Remove(); }

  // Creates a new empty file in dir (GetTempPath() when dir is empty) and keeps it
  // open for reading and writing. Empty when the file cannot be made, or when the
  // prefix holds a '/' or a zero byte (a prefix never names another directory).
  static std::optional<TempFile> Create(std::string_view prefix, std::string_view dir = {});

  const std::string& path() const { return path_; }
  FileHandle& handle() { return handle_; }
  explicit operator bool() const { return !path_.empty(); }

  // Gives up ownership: the file stays, closed, and its path is returned.
  std::string Release();
  // Closes and deletes the file now; false when there was none or it could not be deleted.
  bool Remove();

 private:
  std::string path_;
  FileHandle handle_;
};

// Creates a new empty file as TempFile::Create does, closes it and returns its path.
// The caller deletes it (DeleteFile).
std::optional<std::string> GetTempFileName(std::string_view dir, std::string_view prefix);

}  // namespace riviz
