// Validation of sort and find index names.
#include "core/sort_index.h"

#include <string>

#include "dircli/include/ascii_text.h"

namespace riviz {
namespace {

constexpr std::string_view Trim(std::string_view text) { return ascii::Trim(text); }

}  // namespace

bool IsValidSortIndex(std::string_view name) {
  std::string joined(name);
  // A comma at the very start is kept as it stands: it separates nothing.
  std::size_t comma = name.find(',', 1);
  if (!name.empty() && comma != std::string_view::npos) {
    joined =
        std::string(Trim(name.substr(0, comma))) + "," + std::string(Trim(name.substr(comma + 1)));
  }
  for (std::string_view known : kSortIndexNames) {
    if (joined == known) return true;
  }
  return false;
}

}  // namespace riviz
