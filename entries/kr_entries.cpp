// KrEntries: listing a container's subordinates in the directory's order or the sort index's, items by name or position, add, remove and enumeration.
#include "entries/kr_entries.h"

#include <memory>
#include <optional>

#include "automation/dispatch_error.h"
#include "automation/framework_errors.h"
#include "core/control_events.h"
#include "core/module_features.h"
#include "core/riviz_cache.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"
#include "entries/entry_lookup.h"
#include "entries/enum_entries.h"
#include "entries/kr_entry.h"
#include "entries/sorted_iteration.h"
#include "platform/critical_section.h"

namespace riviz {
namespace {

// Appends the entries of one result buffer.
void ReadListing(KrContextHandle ctx, KrBufferHandle result, std::vector<EntryInfo>* items) {
  // Entries are appended, so a listing that needs several buffers collects them in order. If a
  // read fails part way, the entries before it stay in items.
  std::uint32_t count = 0;
  CheckDir(KrDSGetEntryCount(ctx, result, &count));
  char name[KR_MAX_DN_BYTES];
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t fields = 0;
    KrEntryInfo info{};
    CheckDir(KrDSGetEntryName(ctx, result, name, &fields, &info));
    items->push_back(EntryInfo{name, info.baseLayout, info.flags});
  }
}

bool SortedMode(const RiVizCache& cache) { return HasKtr8Features() && cache.sorted_entries(); }

}  // namespace

const DispatchTable& KrEntries::Table() {
  // clang-format off
  static const DispatchTable table(
      {"KrEntries", "IKrEntries", kIID_IKrEntries, "The subordinate entries of a container"},
      {{kCount, "Count", MemberKind::kGet, VT_I4, Bind<&KrEntries::Count>()},
       {kRelativeIndex, "RelativeIndex", MemberKind::kGet, VT_BOOL,
        Bind<&KrEntries::GetRelativeIndex>()},
       {kRelativeIndex, "RelativeIndex", MemberKind::kPut, VT_BOOL,
        Bind<&KrEntries::SetRelativeIndex>()},
       {kAdd, "Add", MemberKind::kMethod, VT_DISPATCH, Bind<&KrEntries::Add>(),
        {{"LayoutName", VT_BSTR}, {"EntryName", VT_BSTR}}, 0, nullptr, "IKrEntry"},
       {kRemove, "Remove", MemberKind::kMethod, VT_BOOL, Bind<&KrEntries::Remove>(),
        {{"Index", VT_VARIANT}}},
       {kRefresh, "Refresh", MemberKind::kMethod, VT_EMPTY, Bind<&KrEntries::Refresh>()},
       {kItem, "Item", MemberKind::kGet, VT_DISPATCH, Bind<&KrEntries::Item>(),
        {{"Index", VT_VARIANT}}, kMemberDefault, nullptr, "IKrEntry"},
       {DISPID_NEWENUM, "_NewEnum", MemberKind::kGet, VT_UNKNOWN, Bind<&KrEntries::NewEnum>(), {},
        kMemberRestricted | kMemberHidden}});
  // clang-format on
  return table;
}

KrEntries::KrEntries(const FullName& container, ControlEvents* control, std::string_view filters)
    : DispatchObject(Table()), container_(container), control_(control), filters_(filters) {}

KrEntries::~KrEntries() = default;

Ref<KrEntries> KrEntries::Create(const FullName& container, ControlEvents* control,
                                 std::string_view filters) {
  return MakeRef<KrEntries>(container, control, filters);
}

void KrEntries::List() {
  Ref<RiVizCache> cache = RiVizCache::Create();
  CriticalSectionLock hold(cache->lock());
  bool sorted = SortedMode(*cache);
  // A list made in the other mode is out of date even when no Refresh reached it.
  if (!stale_ && sorted == this->sorted()) return;
  // Only one of items_ and sorted_ is filled at a time. sorted() tells the mode by whether sorted_
  // is set, so the old walk must go before an unsorted listing starts.
  items_.clear();
  sorted_.reset();
  if (sorted) {
    sorted_ = std::make_unique<SortedIteration>(container_, cache->sort_by(), filters_);
    stale_ = false;
    return;
  }
  DirContext context(container_);
  DirBuffer result(DirBuffer::kDefaultSize);
  KrContextHandle ctx = context.handle();
  const char* parent = container_.Dn().c_str();
  if (filters_.empty()) {
    // -1 both starts an iteration and marks its end, hence the test after the call. Each round
    // refills the same buffer, so its entries are read out before the next call.
    std::int32_t iteration = -1;
    do {
      CheckDir(KrDSListChildren(ctx, parent, &iteration, result.handle()));
      ReadListing(ctx, result.handle(), &items_);
    } while (iteration != -1);
  } else {
    // Layout names are taken exactly as written between the commas.
    for (std::size_t start = 0; start <= filters_.size();) {
      // "User,Group" is cut at 4 and then taken from 5 to the end, giving two listings in that
      // order. Duplicates are not removed: a layout named twice lists its entries twice.
      std::size_t comma = filters_.find(',', start);
      std::string layout =
          filters_.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      std::int32_t iteration = -1;
      do {
        CheckDir(KrDSListChildrenEx(ctx, parent, layout.c_str(), nullptr, nullptr, &iteration,
                                    result.handle()));
        ReadListing(ctx, result.handle(), &items_);
      } while (iteration != -1);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  stale_ = false;
}

std::int32_t KrEntries::Count() {
  List();
  if (sorted_) return sorted_->count();
  return static_cast<std::int32_t>(items_.size());
}

void KrEntries::SetRelativeIndex(bool relative) {
  // Only switching on is checked. If sorting ends later the flag stays set, but ItemAt looks at it
  // only while a walk exists.
  if (relative && !SortedMode(*RiVizCache::Create())) RaiseMessage(IDS_NOT_SORTED);
  relative_index_ = relative;
}

// List comes first because it decides which of the two paths applies. A position without an entry
// raises a different error on each: IDS_ENTRY_NOT_FOUND for the walk, the framework's bad index
// error for the plain list.
Ref<KrEntry> KrEntries::ItemAt(std::int32_t position) {
  List();
  if (sorted_) {
    std::optional<EntryInfo> item =
        relative_index_ ? sorted_->Step(position) : sorted_->At(position);
    if (!item) RaiseMessage(IDS_ENTRY_NOT_FOUND);
    return MakeItem(*item);
  }
  if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) {
    ThrowFrameworkError(FrameworkError::kBadIndex);
  }
  return MakeItem(items_[static_cast<std::size_t>(position)]);
}

Ref<KrEntry> KrEntries::MakeItem(const EntryInfo& item) {
  KrEntryInfo info{};
  info.flags = item.flags;
  return LookupEntry(*RiVizCache::Create(), control_.get(),
                     ChildOf(container_.Full(), item.short_name), false, item.base_layout, &info);
}

Ref<KrEntry> KrEntries::ItemNamed(std::string_view name) {
  if (name.empty()) RaiseMessage(IDS_ENTRY_NOT_FOUND);
  return LookupEntry(*RiVizCache::Create(), control_.get(), ChildOf(container_.Full(), name), false,
                     {}, nullptr);
}

Ref<KrEntry> KrEntries::Find(const VARIANT& index) {
  VARIANT value = DerefArgument(index);
  // Text is always a name: "3" looks for an entry called 3, not for the fourth item. Other values
  // must convert to a 32-bit integer, and one that does not raises an error.
  if (value.vt == VT_BSTR) return ItemNamed(BstrView(value.bstrVal));
  VARIANT position;
  VariantInit(&position);
  CheckHResult(VariantChangeType(&position, &value, 0, VT_I4));
  return ItemAt(position.lVal);
}

Ref<IDispatch> KrEntries::Item(const VARIANT& index) { return Find(index); }

Ref<IDispatch> KrEntries::Add(std::string_view layout, std::string_view name) {
  return LookupEntry(*RiVizCache::Create(), control_.get(), ChildOf(container_.Full(), name), true,
                     layout, nullptr);
}

// The entry is resolved before the delete, since the event hands it to the host. The list is not
// marked stale, so an unsorted collection keeps its Count and positions until it lists again.
bool KrEntries::Remove(const VARIANT& index) {
  Ref<KrEntry> entry = Find(index);
  DirContext context(entry->name());
  CheckDir(KrDSRemoveEntry(context.handle(), entry->name().Dn().c_str()));
  control_->FireEntryDeleted(entry.get());
  return true;
}

Ref<IEnumVARIANT> KrEntries::NewEnum() {
  // A list of its own shields the enumerator from a Refresh here and starts with RelativeIndex
  // FALSE, which CEnumEntries needs because it counts positions from 0. Listing now lets a
  // directory error surface from this call as itself; during Next it would be reported as
  // E_OUTOFMEMORY.
  Ref<KrEntries> list = Create(container_, control_.get(), filters_);
  list->List();
  return MakeRef<CEnumEntries>(std::move(list));
}

}  // namespace riviz
