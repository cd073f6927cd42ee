// SortedWalk: the owner of one ordered walk of the client over a container's subordinates, with the context the walk belongs to.
//
// A walk holds the subordinates that matched when it was made, sorted by one
// index (the names of sort_index.h), and a position from 0 to its
// count; the position equal to the count is the end. Reads take one entry
// and give it as an EntryInfo whose short name is the entry's relative name.
//
// The iterator operations are reached only through the entry points that the
// KTR 8 feature detection stored in the module (ModuleFeatures::Iterator): a walk
// cannot be made without the features (message 827), and an operation whose
// entry point is missing raises 827 too rather than being called. The walk is
// ended by the Destroy entry point it was made with, so it is taken down by
// the library that made it even when the module's features change meanwhile.
//
// Every failing client call raises through RaiseDirError (help context -1).
// Ownership: a SortedWalk owns its context and its iterator handle and ends
// both when it goes; freeing the context would end the walk as well, so the
// context is kept for the walk's whole life (unlike the short-lived contexts
// of other directory work). Threading: the thread that made it (the client's
// contexts and walks belong to their thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/entry_info.h"
#include "directory/full_name.h"

namespace riviz {

class SortedWalk {
 public:
  // Makes a walk over the immediate subordinates of container ordered by
  // index, with every relative name and, when layouts is empty, every base
  // layout; otherwise only the entries whose base layout is one of layouts.
  // Raises 827 before any directory work when the features are absent.
  SortedWalk(const FullName& container, std::string_view index,
             const std::vector<std::string>& layouts);

  SortedWalk(const SortedWalk&) = delete;
  SortedWalk& operator=(const SortedWalk&) = delete;
  ~SortedWalk();

  std::uint32_t Count() const;
  // False, and the walk stays, for a position beyond the count.
  bool SetPosition(std::uint32_t position);
  // Moves count entries (back when negative); false, and the walk stays, when
  // the place it leads to lies outside 0 to the count or count is 0.
  bool Skip(std::int32_t count);
  // To the first entry whose value under the walk's index is at or after value.
  void TypeDown(std::string_view index, std::string_view value);

  // The entry at the position, moving past it; none at the end.
  std::optional<EntryInfo> Next();
  // Moves back over the entry before the position and gives it; none at 0.
  std::optional<EntryInfo> Prev();
  // The entry at the position without moving; none at the end.
  std::optional<EntryInfo> Current();

 private:
  using DestroyFn = KrResult(KrIteratorHandle);
  enum class Read { kNext, kPrev, kCurrent };

  std::optional<EntryInfo> ReadOne(Read kind);

  DirContext context_;
  DirBuffer result_;
  KrIteratorHandle iterator_ = 0;
  DestroyFn* destroy_ = nullptr;
};

}  // namespace riviz
