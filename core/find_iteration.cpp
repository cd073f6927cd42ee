// FindIteration: starting, stepping and ending the module's find iteration, and the text of FindEntry's optional arguments.
#include "core/find_iteration.h"

#include <optional>
#include <utility>
#include <vector>

#include "automation/dispatch_error.h"
#include "automation/dispatch_table.h"
#include "core/module_features.h"
#include "core/sorted_walk.h"
#include "directory/dir_error.h"
#include "resources/string_table.h"

namespace riviz {

FindIteration::FindIteration() = default;
FindIteration::~FindIteration() = default;

std::string FindIteration::Start(const FullName& container, std::string_view key,
                                 std::string_view value) {
  if (!HasKtr8Features()) RaiseMessage(IDS_NEEDS_KTR8);
  End();
  auto walk = std::make_unique<SortedWalk>(container, key, std::vector<std::string>{});
  walk->TypeDown(key, value);
  walk_ = std::move(walk);
  name_ = container.Full();
  forward_ = true;
  return Step(true);
}

std::string FindIteration::Step(bool forward) {
  if (!HasKtr8Features()) RaiseMessage(IDS_NEEDS_KTR8);
  if (!walk_) RaiseMessage(IDS_FIND_NOT_CALLED);
  // Turning round: the entry read last lies between the position and the
  // next one wanted, so it is stepped over first.
  if (forward != forward_ && !walk_->Skip(forward ? 1 : -1)) RaiseMessage(IDS_NO_MORE_ENTRIES);
  forward_ = forward;
  std::optional<EntryInfo> entry = forward ? walk_->Next() : walk_->Prev();
  if (!entry) {
    End();
    RaiseMessage(IDS_NO_MORE_ENTRIES);
  }
  std::string full_name = ChildOf(name_, entry->short_name);
  last_ = std::move(*entry);
  return full_name;
}

void FindIteration::End() noexcept {
  walk_.reset();
  name_.clear();
  forward_ = true;
}

std::string FindArgumentText(const VARIANT& argument) {
  VARIANT value = DerefArgument(argument);
  if (value.vt == VT_ERROR || value.vt == VT_NULL) return {};
  if (value.vt == VT_BSTR) return std::string(BstrView(value.bstrVal));
  Variant text;
  CheckHResult(VariantChangeType(text.ptr(), &value, 0, VT_BSTR));
  return std::string(text.bstr_view());
}

}  // namespace riviz
