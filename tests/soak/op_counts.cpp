// Operation counts: counting, merging, their line form for child processes and the printed table.
#include "tests/soak/op_counts.h"

#include <iomanip>
#include <sstream>

namespace soak {

// Sorts results by kind into successes and failures per code, and carries the totals between
// actors and processes. WriteLines and ReadLine are a pair: the line one writes is split at white
// space by the other, so a kind must be a single word. Merge adds one object's totals to
// another's, and ReadLine ends in it too, so lines read from several children add up.
void OpCounts::Count(const std::string& kind, int64_t code) {
  KindCount& k = kinds_[kind];
  if (code == KR_OK) {
    ++k.ok;
  } else {
    ++k.failed[code];
  }
}

void OpCounts::Merge(const OpCounts& other) {
  for (const auto& [kind, count] : other.kinds_) {
    KindCount& k = kinds_[kind];
    k.ok += count.ok;
    for (const auto& [code, n] : count.failed) k.failed[code] += n;
  }
}

void OpCounts::WriteLines(std::ostream& out) const {
  for (const auto& [kind, count] : kinds_) {
    out << "count " << kind << ' ' << count.ok;
    for (const auto& [code, n] : count.failed) out << ' ' << code << '=' << n;
    out << '\n';
  }
}

bool OpCounts::ReadLine(std::string_view line) {
  if (!line.starts_with("count ")) return false;
  std::istringstream in{std::string(line.substr(6))};
  std::string kind;
  uint64_t ok = 0;
  if (!(in >> kind >> ok)) return false;
  // The line is gathered apart and merged only once all of it has been read, so a malformed word
  // near its end leaves the totals untouched.
  OpCounts parsed;
  KindCount& k = parsed.kinds_[kind];
  k.ok = ok;
  for (std::string word; in >> word;) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    try {
      // A code may be negative, and one that occurs twice in a line is summed: "5=2 5=1" gives 3
      // failures with code 5.
      k.failed[std::stoll(word.substr(0, eq))] += std::stoull(word.substr(eq + 1));
    } catch (const std::exception&) {
      return false;
    }
  }
  Merge(parsed);
  return true;
}

void OpCounts::Print(std::ostream& out,
                     std::string (*text)(const std::string& kind, int64_t code)) const {
  out << std::left << std::setw(16) << "operation" << std::right << std::setw(8) << "ok"
      << "  failed with a directory message\n";
  for (const auto& [kind, count] : kinds_) {
    out << std::left << std::setw(16) << kind << std::right << std::setw(8) << count.ok << ' ';
    if (count.failed.empty()) out << " -";
    for (const auto& [code, n] : count.failed)
      out << "  " << n << " x " << code << " " << text(kind, code);
    out << '\n';
  }
}

}  // namespace soak
