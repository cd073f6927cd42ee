// Validation of sort and find index names.
#include "control/sort_index.h"

#include <string>

namespace riviz {
namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

bool IsValidSortIndex(std::string_view name) {
  std::string joined(name);
  // A comma at the very start is kept as it stands: it separates nothing.
  std::size_t comma = name.find(',', 1);
  if (!name.empty() && comma != std::string_view::npos) {
    joined = std::string(Trim(name.substr(0, comma))) + "," +
             std::string(Trim(name.substr(comma + 1)));
  }
  for (std::string_view known : kSortIndexNames) {
    if (joined == known) return true;
  }
  return false;
}

}  // namespace riviz
