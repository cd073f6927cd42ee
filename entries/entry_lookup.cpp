// Entry lookup over the module's cache: kept entries collections and new entry objects.
#include "entries/entry_lookup.h"

#include <string>

#include "directory/dir_error.h"
#include "entries/kr_entries.h"
#include "entries/kr_entry.h"

namespace riviz {
namespace {

// The entry named full_name that the find iteration has just read, made from the layout and
// flags that read gave instead of reading them again.
Ref<KrEntry> FoundEntry(ControlEvents* control, const FindIteration& find,
                        const std::string& full_name) {
  KrEntryInfo info{};
  info.flags = find.last().flags;
  return KrEntry::Create(control, full_name, false, find.last().base_layout, &info);
}

}  // namespace

Ref<KrEntries> KeptEntries(RiVizCache& cache, const FullName& container, ControlEvents* control) {
  const std::string& filters = control->filters();
  Ref<IDispatch> found =
      cache.Keep(CacheKind::kEntries, "e:" + container.Full() + ":" + filters,
                 [&] { return Ref<IDispatch>(KrEntries::Create(container, control, filters)); });
  return Ref<KrEntries>(DispatchObject::Downcast<KrEntries>(found.get()));
}

void RefreshKeptEntries(RiVizCache& cache) {
  cache.ForEachKept(CacheKind::kEntries, [](IDispatch* kept) {
    if (KrEntries* entries = DispatchObject::Downcast<KrEntries>(kept)) entries->Refresh();
  });
}

Ref<KrEntry> LookupEntry(RiVizCache& cache, ControlEvents* control, std::string_view full_name,
                         bool is_new, std::string_view layout, const KrEntryInfo* info,
                         std::string_view key, std::string_view value) {
  for (std::string_view text : {full_name, layout, key, value}) CheckClientText(text);
  if (full_name.empty()) RaiseMessage(IDS_ENTRY_NOT_FOUND);
  if (!key.empty() && !value.empty()) {
    FullName container(full_name);
    if (container.empty()) RaiseDirError(KR_ERR_INVALID_REQUEST);
    const std::string found = cache.find().Start(container, key, value);
    return FoundEntry(control, cache.find(), found);
  }
  return KrEntry::Create(control, full_name, is_new, layout, info);
}

Ref<KrEntry> FindNextEntry(RiVizCache& cache, ControlEvents* control) {
  const std::string found = cache.find().Next();
  return FoundEntry(control, cache.find(), found);
}

Ref<KrEntry> FindPrevEntry(RiVizCache& cache, ControlEvents* control) {
  const std::string found = cache.find().Prev();
  return FoundEntry(control, cache.find(), found);
}

}  // namespace riviz
