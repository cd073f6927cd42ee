// FileHandle: the owner of one file descriptor, with reads, writes and copies that report failure.
//
// Ownership: a FileHandle closes its descriptor when destroyed; it moves, never copies.
// Every call retries on EINTR and loops over partial writes, so a false or -1
// result is a real failure (errno tells which). Descriptors are opened with
// O_CLOEXEC. Linux has no share modes: a file opened for reading does not keep
// other writers out. Threading: a handle may move between threads; one handle is
// not to be used by two threads at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace riviz {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle();

  // open(2) with O_CLOEXEC added; an invalid handle on failure (errno set).
  static FileHandle Open(const std::string& path, int flags, mode_t mode = 0);
  static FileHandle OpenForReading(const std::string& path);
  // Creates the file, or truncates an existing one, for writing (mode 0666 less the umask).
  static FileHandle Create(const std::string& path);

  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int get() const { return fd_; }
  int Release() noexcept;  // the caller owns the descriptor from now on
  void Reset(int fd = -1) noexcept;
  // Closes now and reports what close(2) said; the handle is invalid afterwards either way.
  [[nodiscard]] bool Close();

  // Reads up to size bytes: the count read, 0 at the end of the file, -1 on error.
  [[nodiscard]] ssize_t Read(void* buffer, std::size_t size);
  // Reads exactly size bytes at offset (pread): false on error or when the file ends first.
  [[nodiscard]] bool ReadAt(off_t offset, void* buffer, std::size_t size);
  // Writes all size bytes: false on error, or when the file accepts no more (a full disk).
  [[nodiscard]] bool WriteAll(const void* buffer, std::size_t size);

 private:
  int fd_ = -1;
};

// The buffer size of CopyContents.
inline constexpr std::size_t kCopyBufferSize = 32768;

// Copies from the current position of `from` to its end into `to`. The copy ends
// only at a read of 0 bytes: a short read is not taken as the end, since pipes
// and streams return short counts in the middle of the data. An empty source
// copies successfully.
[[nodiscard]] bool CopyContents(FileHandle& from, FileHandle& to);

// Copies the file `from` onto `to`. Without overwrite an existing `to` fails the
// copy and is left untouched; with overwrite it is replaced, keeping its mode.
// Copying a file onto itself fails instead of truncating it. A destination that
// this call created is removed again when the copy fails.
[[nodiscard]] bool CopyFile(const std::string& from, const std::string& to, bool overwrite);

bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);  // false when it could not be removed

}  // namespace riviz
