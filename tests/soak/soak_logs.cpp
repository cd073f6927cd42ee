// Shared change logs, log file tails and the fault list of the soak.
#include "tests/soak/soak_logs.h"

#include <fstream>

namespace soak {

void SharedLog::Append(const std::string& line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(line);
}

std::vector<std::string> SharedLog::Since(size_t* seen) const {
  std::lock_guard lock(mutex_);
  // Lines are never removed, so a count from an earlier look stays a valid start. With five lines
  // and *seen at 3, this copies the last two and the caller's count becomes 5; each reader keeps
  // its own count, from 0.
  std::vector<std::string> fresh(lines_.begin() + static_cast<std::ptrdiff_t>(*seen), lines_.end());
  *seen = lines_.size();
  return fresh;
}

std::vector<std::string> SharedLog::All() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> FileTail::Next() {
  std::vector<std::string> lines;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Counts the unfinished tail too: it waits in partial_, so the next look must not read it again.
  offset_ += chunk.size();
  partial_ += chunk;
  size_t start = 0;
  for (size_t end = partial_.find('\n'); end != std::string::npos;
       end = partial_.find('\n', start)) {
    lines.push_back(partial_.substr(start, end - start));
    start = end + 1;
  }
  // After "ab\ncd" the answer is "ab" and "cd" stays; a later "e\n" completes "cde".
  partial_.erase(0, start);
  return lines;
}

void FaultList::Add(const std::string& what) {
  std::lock_guard lock(mutex_);
  // The count goes on past kKept, so count() may exceed the size of first().
  if (++count_ <= kKept) first_.push_back(what);
}

size_t FaultList::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::vector<std::string> FaultList::first() const {
  std::lock_guard lock(mutex_);
  return first_;
}

}  // namespace soak
