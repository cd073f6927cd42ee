// DropDownList: strings and the current choice.
#include "platform/drop_down_list.h"

#include <utility>

namespace riviz {

std::int32_t DropDownList::AddString(std::string text) {
  items_.push_back(std::move(text));
  Changed();
  return count() - 1;
}

void DropDownList::ResetContent() {
  items_.clear();
  cur_sel_ = -1;
  Changed();
}

std::string_view DropDownList::Text(std::int32_t index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<std::size_t>(index)];
}

bool DropDownList::SetCurSel(std::int32_t index) {
  if (index < -1 || index >= count()) return false;
  cur_sel_ = index;
  Changed();
  return true;
}

bool DropDownList::UserSelect(std::int32_t index) {
  if (!enabled() || index < 0 || !SetCurSel(index)) return false;
  if (on_selection_changed) on_selection_changed();
  return true;
}

}  // namespace riviz
