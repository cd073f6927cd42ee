// Schema: the layouts and field types of one store, compiled with what each layout inherits.
//
// Built from the store inside a transaction and kept by the store's connection until the
// store's schema generation changes. Immutable once built; read by its connection's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dircli::store {

enum ItemList { kBaseList = 0, kContainmentList, kNamingList, kMandatoryList, kOptionalList };

// Hash and equality of names as the schema compares them (ASCII case folded), for lookups by
// a view that make no lowered copy.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};
template <typename T>
using NoCaseMap = std::unordered_map<std::string, T, NoCaseHash, NoCaseEqual>;

struct FieldTypeDef {
  int64_t id = 0;
  std::string name;
  uint32_t flags = 0;
  uint32_t syntax = 0;
  uint32_t lower = 0;
  uint32_t upper = 0;  // 0 = no limit
  bool single_valued() const { return flags & 1u; }
};

struct LayoutDef {
  int64_t id = 0;
  std::string name;
  uint32_t flags = 0;
  std::vector<std::string> lists[5];  // its own five item lists, as stored
  // With everything inherited from the base layouts (lowered names):
  std::vector<std::string> ancestry;            // itself, then its bases, nearest first
  std::unordered_set<std::string> containment;  // own list, else the nearest base's
  std::unordered_set<std::string> naming;
  std::unordered_set<std::string> allowed;  // mandatory and optional fields
  std::vector<std::string> mandatory;       // as written
  bool any_naming = false;                  // no naming fields: any allowed field names entries
  bool any_container = false;               // no containment: entries stand in any container
  // The same by field id, for the checks of every add: the field types of allowed, sorted,
  // and of mandatory, in its order (0 where the schema defines no such field type).
  std::vector<int64_t> allowed_ids;
  std::vector<int64_t> mandatory_ids;

  bool Allows(int64_t field) const;

  bool Names(const std::string& lowered_field) const {
    return any_naming ? allowed.count(lowered_field) > 0 : naming.count(lowered_field) > 0;
  }
  bool MayStandIn(const std::string& lowered_layout) const {
    return any_container || containment.count(lowered_layout) > 0;
  }

  bool container() const { return flags & 1u; }
  bool creatable() const { return flags & 2u; }
  bool base_schema() const { return flags & 4u; }
};

struct Schema {
  int64_t generation = -1;
  std::vector<LayoutDef> layouts;
  std::vector<FieldTypeDef> field_types;
  NoCaseMap<size_t> layout_by_name;
  std::unordered_map<int64_t, size_t> layout_by_id;
  NoCaseMap<size_t> field_by_name;
  std::unordered_map<int64_t, size_t> field_by_id;
  int64_t alias_layout = 0;
  int64_t alias_field = 0;  // "Aliased Object Name"
  int64_t object_class_field = 0;

  const LayoutDef* Layout(std::string_view name) const;
  const LayoutDef* LayoutById(int64_t id) const;
  const FieldTypeDef* Field(std::string_view name) const;
  const FieldTypeDef* FieldById(int64_t id) const;
  // Fills the inherited parts of every layout once all are loaded.
  void Compile();
};

}  // namespace dircli::store
