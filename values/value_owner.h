// ValueOwner: what a Value needs to know of the field that holds it: the field's syntax, its name and the entry's tree.
//
// The field record of an entry's edit buffer implements this; a Value keeps a
// plain pointer to its owner, which outlives every Value it holds (the owner's
// value list destroys them). Threading: the host's thread, as the entry.
#pragma once

#include <cstdint>
#include <string_view>

namespace riviz {

class ValueOwner {
 public:
  // The field's syntax id (KrSyntaxIDs); -1 while it is not known.
  virtual std::int32_t syntax() const = 0;
  // The field name as first asked for.
  virtual std::string_view field_name() const = 0;
  // The tree of the owning entry: distinguished names in records are counted
  // within it, and full names handed to hosts are built with it.
  virtual std::string_view tree_name() const = 0;

 protected:
  ValueOwner() = default;
  ValueOwner(const ValueOwner&) = default;
  ValueOwner& operator=(const ValueOwner&) = default;
  virtual ~ValueOwner() = default;
};

}  // namespace riviz
