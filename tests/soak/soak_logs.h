// The soak's logs: change logs of actors in this process, the tail of a child's log file, and the list of faults found.
//
// SharedLog and FaultList take lines from any thread. A FileTail belongs to one thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace soak {

// An append-only list of lines; a reader takes what was appended since it last looked.
class SharedLog {
 public:
  void Append(const std::string& line);
  std::vector<std::string> Since(size_t* seen) const;
  std::vector<std::string> All() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The whole lines a file has grown by since the last look; a line not yet ended waits.
class FileTail {
 public:
  explicit FileTail(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> Next();

 private:
  std::string path_;
  size_t offset_ = 0;
  std::string partial_;
};

// The faults the soak found; the first ones are kept whole, the rest only counted.
class FaultList {
 public:
  void Add(const std::string& what);
  size_t count() const;
  std::vector<std::string> first() const;

 private:
  static constexpr size_t kKept = 60;
  mutable std::mutex mutex_;
  std::vector<std::string> first_;
  size_t count_ = 0;
};

}  // namespace soak
