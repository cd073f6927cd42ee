// EditBuffer: an entry's field records (Attribute) by lowered field name, made on first use from the tree's field types.
//
// Keys are field names lowered in case; each record keeps the name as it
// was first asked for. Records live as long as the buffer (the entry);
// Abort and re-reads empty them but never remove them, so "the buffer holds
// a record for this name" stays true once a field was used (Update's
// required-field check of a new entry relies on it). Iteration is in key
// order, the same on every run.
//
// Ownership: the buffer owns its records; the entry's full name is borrowed
// from the entry that owns the buffer (declare the name before the buffer).
// Threading: the host's thread, as the entry.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "directory/full_name.h"
#include "values/attribute.h"

namespace riviz {

class EditBuffer {
 public:
  using Map = std::map<std::string, std::unique_ptr<Attribute>>;

  explicit EditBuffer(const FullName& entry) : entry_(&entry) {}
  EditBuffer(const EditBuffer&) = delete;
  EditBuffer& operator=(const EditBuffer&) = delete;

  // The record of a field name (any case). When there is none yet, the
  // field type of that name is taken from the entry's tree through the
  // module's cache (an unknown name fails as that lookup fails: 603) and a
  // record with its syntax, single-valued flag and upper limit is stored.
  // When any step fails, nothing is stored. Throws DispatchError.
  Attribute& GetAttribute(std::string_view field_name);
  // The record of a field name (any case), or null when none was made.
  Attribute* Find(std::string_view field_name);

  // AbortEdit on every record (the values and unsaved edits dropped, the
  // records kept).
  void AbortEdits() noexcept;

  const FullName& entry() const noexcept { return *entry_; }
  std::size_t size() const noexcept { return records_.size(); }
  // The records in key order: pairs of lowered name and record.
  Map::iterator begin() noexcept { return records_.begin(); }
  Map::iterator end() noexcept { return records_.end(); }
  Map::const_iterator begin() const noexcept { return records_.begin(); }
  Map::const_iterator end() const noexcept { return records_.end(); }

 private:
  const FullName* entry_;
  Map records_;
};

}  // namespace riviz
