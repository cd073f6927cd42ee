// SearchPatterns: the name patterns of a search and how a common name matches them.
//
// The name filter is a comma list of patterns, each trimmed. A pattern with a
// "*" matches a common name that begins with the text before its first "*",
// without regard to case; what follows the "*" is not looked at, so "Pa*"
// and "pa*son" match the same names and "*" matches every name. A pattern
// without "*" matches the whole common name, without regard to case. An
// empty filter holds no pattern and takes every entry.
// Threading: a value type; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace riviz {

// The parts of a comma list, each trimmed (core/comma_list.h); none for an empty text.
std::vector<std::string> SplitSearchList(std::string_view text);

class SearchPatterns {
 public:
  explicit SearchPatterns(std::string_view name_filter);

  bool empty() const noexcept { return patterns_.empty(); }
  // How many patterns the common name matches: the entry is in the results
  // that many times (every entry once when there are no patterns).
  std::size_t Matches(std::string_view common_name) const noexcept;

  // Values for (CN = value) filter terms that let the client pass over most
  // entries that cannot match: "Pa*" for "Pa*son", the whole name for a
  // pattern without "*", each once. The client admits an entry when any of
  // its CN values fits, so it admits every entry that can match here, and
  // Matches still decides. Empty when no narrowing is possible: without
  // patterns, or with one ("" or "*...") that an entry without a CN value
  // matches as well.
  std::vector<std::string> FilterValues() const;

 private:
  struct Pattern {
    std::string text;  // the text before the "*", or the whole pattern
    bool prefix;       // the pattern held a "*"
  };
  std::vector<Pattern> patterns_;
};

}  // namespace riviz
