// NamedList<T>: a schema collection's names in the directory's order and one object per name, found by name or position.
//
// Names are kept as they came; objects by their lowered name, so a name the
// directory gives twice (alike but for case) keeps the object of its first
// appearance while still counting once per appearance.
// Ownership: the list holds one reference on each of its objects; Clear
// drops them (a host keeps the ones it holds).
// Threading: the owner's; the schema collections fill it under the cache's
// critical section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/object.h"
#include "directory/dir_error.h"
#include "resources/string_table.h"
#include "schema/collection_index.h"

namespace riviz {

template <class T>
class NamedList {
 public:
  void Clear() noexcept {
    names_.clear();
    objects_.clear();
  }
  void Reserve(std::size_t more) { names_.reserve(names_.size() + more); }

  // Appends name; make() gives its object unless a name that lowers alike came first.
  template <class Make>
  void Append(std::string_view name, Make&& make) {
    names_.emplace_back(name);
    std::string key = LoweredName(name);
    if (!objects_.contains(key)) objects_.emplace(std::move(key), make());
  }

  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(names_.size()); }

  // The name an index stands for: the name given, or the one at its position
  // (DISP_E_BADINDEX outside the list).
  std::string NameOf(const CollectionIndex& at) const {
    return at.by_name ? at.name : NameAtPosition(names_, at.position);
  }

  // The object named name; message not_found when the list has none.
  Ref<T> Named(std::string_view name, StringId not_found) const {
    auto found = objects_.find(LoweredName(name));
    if (found == objects_.end()) RaiseMessage(not_found);
    return found->second;
  }

  // The object at position; DISP_E_BADINDEX outside the list.
  Ref<T> At(std::int32_t position, StringId not_found) const {
    return Named(NameAtPosition(names_, position), not_found);
  }

  // The object at an index, by name or by position.
  Ref<T> Find(const CollectionIndex& at, StringId not_found) const {
    return at.by_name ? Named(at.name, not_found) : At(at.position, not_found);
  }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, Ref<T>> objects_;  // by lowered name
};

}  // namespace riviz
