// Entry lookup over the module's cache: kept entries collections and new entry objects.
#include "entries/entry_lookup.h"

#include <string>

#include "directory/dir_error.h"
#include "entries/kr_entries.h"
#include "entries/kr_entry.h"

namespace riviz {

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
    return KrEntry::Create(control, cache.find().Start(container, key, value), false, {}, nullptr);
  }
  return KrEntry::Create(control, full_name, is_new, layout, info);
}

Ref<KrEntry> FindNextEntry(RiVizCache& cache, ControlEvents* control) {
  return KrEntry::Create(control, cache.find().Next(), false, {}, nullptr);
}

Ref<KrEntry> FindPrevEntry(RiVizCache& cache, ControlEvents* control) {
  return KrEntry::Create(control, cache.find().Prev(), false, {}, nullptr);
}

}  // namespace riviz
