// Splitting a search's comma lists and matching common names against its patterns.
#include "search/search_patterns.h"

#include "automation/ascii.h"
#include "core/comma_list.h"

namespace riviz {

// Cuts a search's comma lists into parts and turns the name list into patterns that serve twice:
// FilterValues narrows what the client hands back, and Matches then decides on each entry read.
std::vector<std::string> SplitSearchList(std::string_view text) {
  std::vector<std::string> parts;
  // An empty text must give no parts, since it is the empty pattern list that makes Matches return
  // 1 for every name.
  if (text.empty()) return parts;
  for (std::string_view part : SplitCommaList(text)) parts.emplace_back(part);
  return parts;
}

SearchPatterns::SearchPatterns(std::string_view name_filter) {
  for (std::string& part : SplitSearchList(name_filter)) {
    std::size_t star = part.find('*');
    bool prefix = star != std::string::npos;
    if (prefix) part.resize(star);
    patterns_.push_back({std::move(part), prefix});
  }
}

std::size_t SearchPatterns::Matches(std::string_view common_name) const noexcept {
  if (patterns_.empty()) return 1;
  std::size_t matches = 0;
  for (const Pattern& p : patterns_) {
    bool match = p.prefix ? common_name.size() >= p.text.size() &&
                                EqualsIgnoreCase(common_name.substr(0, p.text.size()), p.text)
                          : EqualsIgnoreCase(common_name, p.text);
    if (match) ++matches;
  }
  return matches;
}

std::vector<std::string> SearchPatterns::FilterValues() const {
  std::vector<std::string> values;
  for (const Pattern& p : patterns_) {
    // One empty text ends narrowing for the whole list: with "Pa*,*" a "Pa*" term alone would hide
    // entries the "*" takes.
    if (p.text.empty()) return {};
    std::string value = p.prefix ? p.text + "*" : p.text;
    bool repeated = false;
    for (const std::string& v : values) repeated = repeated || EqualsIgnoreCase(v, value);
    if (!repeated) values.push_back(std::move(value));
  }
  return values;
}

}  // namespace riviz
