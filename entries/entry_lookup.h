// Entry lookup: the entries collections kept in the module's cache, and entry objects by full name or through the find iteration.
//
// An entries collection is kept under "e:<container full name>:<filters>"
// with the control's Filters text at the time of the lookup; a kept one is
// handed out again. RefreshKeptEntries marks every kept one stale (the
// control's sort settings changed).
//
// Threading: the host's thread (the cache's). Every result carries one
// reference for the caller.
#pragma once

#include <string_view>

#include "automation/object.h"
#include "core/control_events.h"
#include "core/riviz_cache.h"
#include "dircli/include/kr_dircli.h"
#include "directory/full_name.h"

namespace riviz {

class KrEntry;
class KrEntries;

Ref<KrEntries> KeptEntries(RiVizCache& cache, const FullName& container, ControlEvents* control);
void RefreshKeptEntries(RiVizCache& cache);

// A new entry object (never cached). Without a key or a value: the entry of
// full_name, initialised from the arguments (KrEntry::Init); an empty full
// name raises 601, a text argument holding a zero byte 831. info may be
// null. A key (a valid index name) with a value starts the module's find
// iteration over full_name's subordinates instead (FindIteration::Start)
// and gives the entry it finds, made as FindNextEntry makes its entries.
Ref<KrEntry> LookupEntry(RiVizCache& cache, ControlEvents* control, std::string_view full_name,
                         bool is_new, std::string_view layout, const KrEntryInfo* info,
                         std::string_view key = {}, std::string_view value = {});
// The entries after and before the last one the find iteration gave, as new
// entry objects of control that read their own information.
Ref<KrEntry> FindNextEntry(RiVizCache& cache, ControlEvents* control);
Ref<KrEntry> FindPrevEntry(RiVizCache& cache, ControlEvents* control);

}  // namespace riviz
