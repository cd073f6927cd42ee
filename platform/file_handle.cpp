// FileHandle and the plain file operations: open, read, write, copy, existence, delete.
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace riviz {

// Owns one descriptor at a time and builds file operations on it. Open and Create make handles,
// Release gives the descriptor away, and Reset and Close close it. CopyFile opens both ends, rules
// out copying a file onto itself, and only then truncates the destination and runs CopyContents.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

FileHandle::~FileHandle() { Reset(); }

FileHandle FileHandle::Open(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from passing to programs started by exec.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return FileHandle(fd);
}

FileHandle FileHandle::OpenForReading(const std::string& path) {
  return Open(path, O_RDONLY | O_NOCTTY);
}

FileHandle FileHandle::Create(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
}

int FileHandle::Release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileHandle::Reset(int fd) noexcept {
  // close(2) must not be retried on EINTR on Linux: the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool FileHandle::Close() {
  if (fd_ < 0) return false;
  // Released first, so the destructor cannot close the same number again.
  int fd = Release();
  return ::close(fd) == 0;
}

ssize_t FileHandle::Read(void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool FileHandle::ReadAt(off_t offset, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(fd_, out, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file: 100 bytes asked at offset 50 of a 120-byte file yield 70, then fail
    // here.
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool FileHandle::WriteAll(const void* buffer, std::size_t size) {
  const auto* in = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = ::write(fd_, in, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Without this, a write that takes nothing would repeat forever.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool CopyContents(FileHandle& from, FileHandle& to) {
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    ssize_t n = from.Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!to.WriteAll(buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  FileHandle source = FileHandle::OpenForReading(from);
  if (!source) return false;
  struct stat source_stat {};
  if (::fstat(source.get(), &source_stat) != 0) return false;

  // Truncation waits until we know the destination is not the source itself.
  int flags = O_WRONLY | O_CREAT | O_NOCTTY | (overwrite ? 0 : O_EXCL);
  // Asked before the open, since O_CREAT makes the file; an existing destination is not deleted
  // when the copy fails.
  bool created = !FileExists(to);
  FileHandle dest = FileHandle::Open(to, flags, 0666);
  if (!dest) return false;
  struct stat dest_stat {};
  if (::fstat(dest.get(), &dest_stat) != 0) return false;
  // Device and inode identify the file itself, so a hard link or another path to the source is
  // caught too.
  if (dest_stat.st_dev == source_stat.st_dev && dest_stat.st_ino == source_stat.st_ino) {
    errno = EINVAL;
    return false;
  }
  bool ok = ::ftruncate(dest.get(), 0) == 0 && CopyContents(source, dest);
  // Close stands first so that it runs even after a failed copy; its own failure also fails the
  // copy.
  ok = dest.Close() && ok;
  if (!ok && created) {
    // unlink may overwrite errno, and the caller needs the copy's error.
    int saved = errno;
    ::unlink(to.c_str());
    errno = saved;
  }
  return ok;
}

// stat follows symbolic links, so a dangling link counts as absent.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace riviz
