// OpCounts: per kind of operation, how many succeeded and how many failed with each directory message.
//
// One per actor, used by its thread alone; the test merges them once the actors are done. A
// child process writes its counts as lines ("count KIND OK CODE=N ...") that the parent reads back.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "dircli/include/kr_dircli.h"

namespace soak {

struct KindCount {
  uint64_t ok = 0;
  std::map<int64_t, uint64_t> failed;  // result code (a program's exit status) to times
};

class OpCounts {
 public:
  void Count(const std::string& kind, int64_t code);
  void Merge(const OpCounts& other);
  const std::map<std::string, KindCount>& kinds() const { return kinds_; }

  // "count KIND OK CODE=N ..." per kind.
  void WriteLines(std::ostream& out) const;
  // Takes one such line; false when it is not one.
  bool ReadLine(std::string_view line);
  // A table: kind, successes, then each failure with text(kind, code).
  void Print(std::ostream& out, std::string (*text)(const std::string& kind, int64_t code)) const;

 private:
  std::map<std::string, KindCount> kinds_;
};

}  // namespace soak
