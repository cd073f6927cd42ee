// The owner-only export file: a temporary file beside the name, written through a buffer on its descriptor, renamed over the name.
#include "tools/ktr/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ktr {
namespace {

constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

// temp_ is empty after a successful Commit, so what is removed here is a file that never took its
// name.
OwnerOnlyFile::~OwnerOnlyFile() {
  Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void OwnerOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OwnerOnlyFile::Refuse(const std::string& why, std::string* error) const {
  *error = "cannot write " + path_ + ": " + why;
  return false;
}

bool OwnerOnlyFile::Create(const std::string& path, std::string* error) {
  path_ = path;
  struct stat st {};
  // lstat looks at the name itself, where stat would follow a link and report its target. A
  // missing name (ENOENT) is the one failure that lets the work go on.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return Refuse("it is a symbolic link", error);
    if (!S_ISREG(st.st_mode)) return Refuse("it is not a regular file", error);
  } else if (errno != ENOENT) {
    return Refuse(std::strerror(errno), error);
  }
  // mkostemp creates the file new (O_EXCL) with mode 0600 whatever the umask.
  std::string temp = path + ".XXXXXX";
  Close();
  // Fills in the six X in place, hence data(). Being beside path keeps the file in the directory
  // where rename will need it.
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) return Refuse(std::strerror(errno), error);
  temp_ = std::move(temp);
  buffer_.resize(kBufferBytes);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

bool OwnerOnlyFile::Flush() {
  const char* at = pbase();
  while (at < pptr() && write_error_ == 0) {
    // A write may take less than asked: if it takes 40000 of 65536 bytes, the next round offers
    // the other 25536.
    const ssize_t n = ::write(fd_, at, static_cast<size_t>(pptr() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is recorded as ENOSPC and the loop ends.
      write_error_ = n < 0 ? errno : ENOSPC;
      break;
    }
    at += n;
  }
  // Empties the buffer after a failure too; write_error_ stays set, so later flushes fail and
  // Commit does not rename.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return write_error_ == 0;
}

OwnerOnlyFile::int_type OwnerOnlyFile::overflow(int_type c) {
  if (fd_ < 0 || !Flush()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int OwnerOnlyFile::sync() { return fd_ >= 0 && Flush() ? 0 : -1; }

bool OwnerOnlyFile::Commit(std::string* error) {
  stream_.flush();
  if (!Flush()) return Refuse(std::strerror(write_error_), error);
  // The content is synced before the name points at it. fd_ becomes -1 before close runs, so the
  // destructor does not repeat a failed close.
  if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0)
    return Refuse(std::strerror(errno), error);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return Refuse(std::strerror(errno), error);
  temp_.clear();
  return true;
}

}  // namespace ktr
