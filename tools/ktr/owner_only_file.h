// OwnerOnlyFile: a new file readable by its owner only that takes its name once it is whole, and never writes through a link.
//
// Create refuses a symbolic link, or anything but a regular file, at the name; it makes a file
// of its own beside the name (created new, mode 0600), and stream() writes there. Commit
// renames it over the name, so a file that was there is replaced, not rewritten in its old
// mode, and a link planted meanwhile is replaced, not followed. Without Commit the file of its
// own goes again and the name keeps what it held. It owns the file's descriptor, which it
// closes when it commits or goes.
// Owned by one caller on one thread.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace ktr {

class OwnerOnlyFile : private std::streambuf {
 public:
  OwnerOnlyFile() = default;
  OwnerOnlyFile(const OwnerOnlyFile&) = delete;
  OwnerOnlyFile& operator=(const OwnerOnlyFile&) = delete;
  ~OwnerOnlyFile() override;

  // False with "cannot write PATH: why" when the name is refused or the file cannot be made.
  bool Create(const std::string& path, std::string* error);
  std::ostream& stream() { return stream_; }
  // Writes what is buffered, syncs and renames; false with "cannot write PATH: why".
  bool Commit(std::string* error);

 private:
  int_type overflow(int_type c) override;
  int sync() override;
  bool Flush();
  bool Refuse(const std::string& why, std::string* error) const;
  void Close();

  std::string path_;
  std::string temp_;  // the file of its own, until it is renamed
  int fd_ = -1;       // the file of its own, while open
  std::vector<char> buffer_;
  int write_error_ = 0;  // errno of the first write that failed
  std::ostream stream_{this};
};

}  // namespace ktr
