// SortedIteration: building a collection's ordered walk from its sort index and Filters text, and reading it by position or by step.
#include "entries/sorted_iteration.h"

#include <limits>
#include <string>
#include <vector>

#include "core/sorted_walk.h"

namespace riviz {

SortedIteration::SortedIteration(const FullName& container, std::string_view sort_by,
                                 std::string_view filters) {
  std::vector<std::string> layouts;
  for (std::size_t start = 0; start <= filters.size();) {
    std::size_t comma = filters.find(',', start);
    std::string_view layout = filters.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // An empty name would read as a pattern matching every layout.
    if (!layout.empty()) layouts.emplace_back(layout);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!filters.empty() && layouts.empty()) return;
  walk_ = std::make_unique<SortedWalk>(container, sort_by, layouts);
  std::uint32_t count = walk_->Count();
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  count_ = static_cast<std::int32_t>(count < kMax ? count : kMax);
  walk_->SetPosition(0);
}

SortedIteration::~SortedIteration() = default;

std::optional<EntryInfo> SortedIteration::At(std::int32_t position) {
  if (!walk_ || position < 0 || position >= count_) return std::nullopt;
  if (!walk_->SetPosition(static_cast<std::uint32_t>(position))) return std::nullopt;
  return walk_->Current();
}

std::optional<EntryInfo> SortedIteration::Step(std::int32_t steps) {
  if (!walk_) return std::nullopt;
  if (steps != 0 && !walk_->Skip(steps)) return std::nullopt;
  return walk_->Current();
}

}  // namespace riviz
