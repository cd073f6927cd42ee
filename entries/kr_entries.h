// KrEntries (IKrEntries): the subordinate entries of one container under a Filters text, listed lazily, by name or position.
//
// The cache makes one per container and filter text; _NewEnum makes a fresh
// one of its own for each enumerator. The list is read from the directory on
// first use and after Refresh, in the directory's order (with a filter: the
// entries of each filter layout in turn, in the order the layouts are named).
// Item by name makes the entry without reading the list. Entry objects
// handed out are new each time and independent of the list.
//
// Sorted entries: while the client has the KTR 8 features and the cache's
// sort settings are on, a listing builds an ordered walk by the sort index
// instead (sorted_iteration.h). Count is then the walk's count, and
// Item by position takes the entry at that place of the walk, or with
// RelativeIndex TRUE the entry that many steps from the walk's place; where
// there is no entry it raises 601. A collection listed in one mode lists
// again when it is used after the mode has changed.
//
// Ownership: the collection holds one reference on its control (events,
// new entries) and owns its item records. Threading: the host's thread; a
// listing holds the cache's critical section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch_object.h"
#include "automation/enum_variant.h"
#include "automation/object.h"
#include "core/control_events.h"
#include "directory/entry_info.h"
#include "directory/full_name.h"

namespace riviz {

class KrEntry;
class SortedIteration;

inline constexpr IID kIID_IKrEntries = {
    0x6217D09E, 0x7803, 0x4C70, {0xBF, 0xEF, 0x7B, 0x6E, 0x6A, 0xB2, 0xE8, 0x31}};

class KrEntries final : public DispatchObject {
 public:
  enum : DISPID {
    kCount = 1,
    kRelativeIndex = 2,
    kAdd = 3,
    kRemove = 4,
    kRefresh = 5,
    kItem = 6,
  };

  static const DispatchTable& Table();

  // A stale collection of container's subordinates under filters (layout
  // names joined by ","; empty for all).
  static Ref<KrEntries> Create(const FullName& container, ControlEvents* control,
                               std::string_view filters);

  // IKrEntries members (bound by Table(); also called directly).
  std::int32_t Count();
  bool GetRelativeIndex() const { return relative_index_; }
  void SetRelativeIndex(bool relative);
  Ref<IDispatch> Add(std::string_view layout, std::string_view name);
  bool Remove(const VARIANT& index);
  void Refresh() { stale_ = true; }
  Ref<IDispatch> Item(const VARIANT& index);
  Ref<IEnumVARIANT> NewEnum();

  // Item by position (listing first when stale; relative to the walk's place
  // when sorted with RelativeIndex TRUE) and by relative name.
  Ref<KrEntry> ItemAt(std::int32_t position);
  Ref<KrEntry> ItemNamed(std::string_view name);
  // Lists when stale. Throws DispatchError; the items listed so far stay.
  void List();

  const FullName& container() const noexcept { return container_; }
  const std::string& filters() const noexcept { return filters_; }
  bool stale() const noexcept { return stale_; }
  // Whether the last listing built the sorted walk.
  bool sorted() const noexcept { return sorted_ != nullptr; }
  // The items of the last unsorted listing.
  const std::vector<EntryInfo>& items() const noexcept { return items_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrEntries(const FullName& container, ControlEvents* control, std::string_view filters);
  ~KrEntries() override;

  Ref<KrEntry> Find(const VARIANT& index);
  // The entry object of a listed item, made without reading its information again.
  Ref<KrEntry> MakeItem(const EntryInfo& item);

  FullName container_;
  Ref<ControlEvents> control_;
  std::string filters_;
  std::vector<EntryInfo> items_;
  bool stale_ = true;
  bool relative_index_ = false;
  std::unique_ptr<SortedIteration> sorted_;  // the walk of a sorted listing
};

}  // namespace riviz
