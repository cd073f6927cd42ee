// Walk indexes: the index names a walk may be ordered by, and the sort keys of entries and of type-down values under each.
//
// Pure functions and value types; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dircli {

enum class WalkIndex { kBaseClassRdn, kSurname, kGivenName, kCN, kUniqueID };

// The index a name stands for: the parts around the first "," (after the first character)
// trimmed and joined by "," alone, then compared without regard to case; null or "" is the
// default "_BaseClass,_RDN". nullopt for any other name.
std::optional<WalkIndex> ParseWalkIndex(const char* name);
const char* WalkIndexName(WalkIndex index);
// The field whose values order the walk; null for "_BaseClass,_RDN".
const char* WalkIndexField(WalkIndex index);

// One entry's place in a walk. Entries with a value come first, by value, then those
// without; ties go by relative name (lowered), then by id. All of it but the id is one byte
// string (a flag byte, the value's key, a zero byte, the relative name) whose first eight
// bytes are kept as a number as well, so most comparisons touch no string.
struct WalkKey {
  uint64_t head = 0;
  std::string sort;
  int64_t id = 0;
};
bool operator<(const WalkKey& a, const WalkKey& b);

// The key of an entry: under "_BaseClass,_RDN" its base layout and relative name; under a
// field index the lowest match key of its values (stored bytes, of the field's syntax).
WalkKey KeyOfEntry(WalkIndex index, int64_t id, std::string_view rdn, std::string_view layout,
                   uint32_t syntax, std::span<const std::string> values);

// The key a type-down value stands for: the entries with that value or a later one sort at
// or after it, and so do the entries without a value. Under "_BaseClass,_RDN" the value is a
// layout name, or "layout,relative name".
WalkKey TypeDownKey(WalkIndex index, uint32_t syntax, std::string_view value);

// Whether an entry has the type-down value itself (under "_BaseClass,_RDN", a value of a
// layout alone is had by every entry of that layout).
bool KeyEquals(const WalkKey& entry, const WalkKey& value);

}  // namespace dircli
