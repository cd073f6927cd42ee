// SortedIteration: the sorted listing of an entries collection, an ordered walk over a container's subordinates by the sort index, read at absolute or relative positions.
//
// Made when a collection lists while the client has the KTR 8 features and
// sorted entries are on: the walk is created over the container's
// subordinates ordered by the sort index (with the layouts of the Filters
// text when it names any), counted and set to its start. The count stays as
// it was when the walk was made; entries removed since are found missing
// when read.
//
// Filters: the layout names between the commas, untrimmed, as the unsorted
// listing takes them; an empty name names no layout, so a Filters text made
// of commas only lists nothing.
// Errors: 827 without the features; client failures through RaiseDirError.
// Ownership: owns its walk. Threading: the host's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "directory/entry_info.h"
#include "directory/full_name.h"

namespace riviz {

class SortedWalk;

class SortedIteration {
 public:
  SortedIteration(const FullName& container, std::string_view sort_by, std::string_view filters);
  SortedIteration(const SortedIteration&) = delete;
  SortedIteration& operator=(const SortedIteration&) = delete;
  ~SortedIteration();

  std::int32_t count() const noexcept { return count_; }
  // The entry at position (from 0) and the walk moved there; none outside 0
  // to count - 1 or where the entry has gone since.
  std::optional<EntryInfo> At(std::int32_t position);
  // The entry steps away from the walk's place (back when negative; 0 is
  // the entry there); none when that leads outside the walk, which then stays.
  std::optional<EntryInfo> Step(std::int32_t steps);

 private:
  std::unique_ptr<SortedWalk> walk_;  // null when Filters names no layout
  std::int32_t count_ = 0;
};

}  // namespace riviz
