// FindIteration: the module's find iteration, an ordered walk over a container's subordinates that a keyed FindEntry positions and FindNextEntry and FindPrevEntry step through.
//
// The cache holds the module's one FindIteration, so a find started through
// one control is continued (and ended) through any other. Start replaces any
// walk with a new one over the subordinates of a container, ordered by an
// index and typed down to a value, and reads the entry there. Next and Prev
// read one entry on either side; the direction of the last read decides
// whether a change of direction first steps over the entry read last, so
// Next followed by Prev gives the entry before the one Next gave. A read that
// finds no entry ends the iteration (825, and 826 from then on).
//
// Results are full names: ChildOf(the container's full name, the entry's
// relative name). Errors are dispatch exceptions: 827 without the KTR 8
// features, 826 without an iteration, 825 past either end, client failures
// through RaiseDirError.
// Ownership: owns its walk (and the walk's context). Threading: the thread
// that owns the cache (the host's thread).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "automation/variant.h"
#include "directory/entry_info.h"
#include "directory/full_name.h"

namespace riviz {

class SortedWalk;

class FindIteration {
 public:
  FindIteration();
  FindIteration(const FindIteration&) = delete;
  FindIteration& operator=(const FindIteration&) = delete;
  ~FindIteration();

  // key must be a valid index name and value not empty. The iteration ends
  // first, and stays ended when making or positioning the new walk fails.
  std::string Start(const FullName& container, std::string_view key, std::string_view value);
  std::string Next() { return Step(true); }
  std::string Prev() { return Step(false); }
  void End() noexcept;

  bool active() const noexcept { return walk_ != nullptr; }
  // The full name of the container the iteration was started for.
  const std::string& name() const noexcept { return name_; }
  // The direction of the last read: true forward (also at the start).
  bool forward() const noexcept { return forward_; }
  // The entry the last Start, Next or Prev gave, as the walk read it: its layout and flags
  // make the entry object without reading it again.
  const EntryInfo& last() const noexcept { return last_; }

 private:
  std::string Step(bool forward);

  std::unique_ptr<SortedWalk> walk_;
  std::string name_;
  bool forward_ = true;
  EntryInfo last_{};
};

// The text of a FindEntry Key or Value: empty when left out (VT_ERROR or
// VT_NULL), a text (also by reference) as it is, any other value converted to
// a text (a failed conversion raises its HRESULT).
std::string FindArgumentText(const VARIANT& argument);

}  // namespace riviz
