// CEnumEntries: stepping through an entries list for for-each loops.
#include "entries/enum_entries.h"

#include <algorithm>
#include <utility>

#include "automation/dispatch_error.h"
#include "entries/kr_entry.h"
#include "resources/string_table.h"

namespace riviz {

CEnumEntries::CEnumEntries(Ref<KrEntries> list) : list_(std::move(list)) {}

CEnumEntries::~CEnumEntries() = default;

bool CEnumEntries::Fetch(Variant* item) {
  // Past the last entry the loop is over: that is the end, not a failure.
  if (current_ >= list_->Count()) return false;
  Ref<KrEntry> entry;
  try {
    entry = list_->ItemAt(static_cast<std::int32_t>(current_));
  } catch (const DispatchError& e) {
    if (!e.bare() && e.code() == static_cast<SCODE>(IDS_NO_MORE_ENTRIES)) return false;
    throw;
  }
  ++current_;
  *item = Variant(static_cast<IDispatch*>(entry.get()));
  return true;
}

std::uint32_t CEnumEntries::Advance(std::uint32_t count) {
  std::int64_t left = list_->Count() - current_;
  std::uint32_t moved = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, count));
  current_ += count;
  return moved;
}

void CEnumEntries::Restart() {
  current_ = 0;
  list_->Refresh();
}

HRESULT CEnumEntries::ErrorResult(const DispatchError&) { return E_OUTOFMEMORY; }

}  // namespace riviz
