// Walk indexes: the index names a walk may be ordered by, the sort keys of entries and of type-down values, and the sorted key set of a walk.
//
// Pure functions and value types; any thread. A WalkKeyBuilder and the WalkKeys it makes
// belong to whoever holds them; WalkKeys never change once built, so walks share them freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/status.h"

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
// bytes are kept as a number as well, so most comparisons touch no string. A view: the bytes
// belong to the WalkKeys or the string it was made from.
struct WalkKey {
  uint64_t head = 0;
  std::string_view sort;
  int64_t id = 0;
};
bool operator<(const WalkKey& a, const WalkKey& b);
WalkKey KeyOf(std::string_view sort, int64_t id);

// The key bytes a type-down value stands for: the entries with that value or a later one
// sort at or after it, and so do the entries without a value. Under "_BaseClass,_RDN" the
// value is a layout name, or "layout,relative name".
std::string TypeDownKey(WalkIndex index, uint32_t syntax, std::string_view value);

// Under "_BaseClass,_RDN": the key bytes of an entry of a layout (what WalkKeyBuilder makes for
// it), and the parts of key bytes (an entry's or a type-down value's): the lowered layout name
// and, when the bytes go on past it, the lowered relative name. nullopt for the key of an
// entry without a value.
std::string BaseClassRdnKey(std::string_view layout, std::string_view rdn);
struct BaseClassRdnParts {
  std::string_view layout;
  bool has_rdn = false;
  std::string_view rdn;
};
std::optional<BaseClassRdnParts> SplitBaseClassRdnKey(std::string_view sort);

// Under a field index: the key bytes of an entry whose lowest value key is *key (null: an
// entry without a value) and whose lowered relative name is rdn, and the parts of key bytes
// (an entry's or a type-down value's).
std::string FieldIndexKey(const std::string_view* key, std::string_view rdn);
struct FieldIndexParts {
  bool has_value = false;
  std::string_view key;  // when has_value
  bool has_rdn = false;
  std::string_view rdn;
};
FieldIndexParts SplitFieldIndexKey(std::string_view sort);

// Whether an entry has the type-down value itself (under "_BaseClass,_RDN", a value of a
// layout alone is had by every entry of that layout).
bool KeyEquals(const WalkKey& entry, std::string_view value);

// The keys of a walk in order: every key's bytes back to back in one string, and per entry
// a small record, so a hundred thousand entries cost no allocation each.
class WalkKeys {
 public:
  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  WalkKey operator[](size_t i) const {
    const Slot& s = slots_[i];
    return {s.head, std::string_view(bytes_).substr(s.offset, s.size), s.id};
  }
  int64_t id(size_t i) const { return slots_[i].id; }
  // The place of the first key not before key (size() when every key is before it).
  size_t LowerBound(const WalkKey& key) const;

 private:
  friend class WalkKeyBuilder;
  struct Slot {
    uint64_t head;   // the key's bytes 0-7 as a number, padded with zeros
    uint64_t head2;  // bytes 8-15 likewise: under "_BaseClass,_RDN" the first eight bytes
                     // are mostly a shared layout name
    int64_t id;
    uint32_t offset;  // in bytes_
    uint32_t size;
  };
  bool Less(const Slot& a, const Slot& b) const;
  void Sort();
  // Stable sort of [begin, end) by one word; tmp holds at least as many slots.
  static void RadixSort(Slot* begin, Slot* end, Slot* tmp, uint64_t Slot::*word);

  std::string bytes_;
  std::vector<Slot> slots_;
};

// Collects the keys of one walk's entries, then sorts them. Entries come first, their values
// in any order after: under "_BaseClass,_RDN" an entry's value is its base layout's name;
// under a field index the values are the stored bytes of the field's values (of syntax), and
// the lowest match key of them orders the entry.
class WalkKeyBuilder {
 public:
  WalkKeyBuilder(WalkIndex index, uint32_t syntax) : index_(index), syntax_(syntax) {}

  void Reserve(size_t entries);
  size_t size() const { return entries_.size(); }
  // An entry without a value so far; answers its number for AddValue.
  size_t Add(int64_t id, std::string_view rdn);
  void AddValue(size_t entry, std::string_view value);

  // The keys in order, the first limit of them (0: all); KR_ERR_INSUFFICIENT_MEMORY when
  // they outgrow the 32-bit offsets of WalkKeys. The builder is left empty.
  Result<WalkKeys> Build(size_t limit);

 private:
  // Appends the key of a value (a layout name, or a stored value) to out.
  void AppendValueKey(std::string_view value, std::string& out) const;

  struct Entry {
    int64_t id;
    uint32_t name_offset, name_size;  // in names_, lowered
  };
  // Values are logged in arrival order and matched to their entries only in Build, so that
  // taking one touches no memory but the ends of two arrays.
  struct Value {
    uint32_t entry;
    uint32_t offset, size;  // the value's key in values_
  };
  WalkIndex index_;
  uint32_t syntax_;
  std::vector<Entry> entries_;
  std::vector<Value> log_;
  std::string names_, values_;
  bool fits_ = true;
};

}  // namespace dircli
