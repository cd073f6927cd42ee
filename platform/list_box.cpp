// ListBox: sorted strings and their selection.
#include "platform/list_box.h"

#include <algorithm>
#include <utility>

#include "automation/ascii.h"

namespace riviz {

std::int32_t ListBox::AddString(std::string text) {
  auto at = items_.end();
  if (style_.sorted) {
    at = std::find_if(items_.begin(), items_.end(),
                      [&](const Item& other) { return CompareIgnoreCase(text, other.text) < 0; });
  }
  at = items_.insert(at, Item{std::move(text), false});
  Changed();
  return static_cast<std::int32_t>(at - items_.begin());
}

void ListBox::ResetContent() {
  items_.clear();
  Changed();
}

std::string_view ListBox::Text(std::int32_t index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<std::size_t>(index)].text;
}

std::int32_t ListBox::FindStringExact(std::string_view text) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (EqualsIgnoreCase(items_[i].text, text)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

bool ListBox::SetSel(std::int32_t index, bool selected) {
  if (index < -1 || index >= count()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (index == -1 || static_cast<std::size_t>(index) == i) {
      items_[i].selected = selected;
    } else if (selected && !style_.extended_selection) {
      items_[i].selected = false;
    }
  }
  Changed();
  return true;
}

bool ListBox::IsSelected(std::int32_t index) const {
  return index >= 0 && index < count() && items_[static_cast<std::size_t>(index)].selected;
}

std::vector<std::int32_t> ListBox::SelectedIndexes() const {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].selected) out.push_back(static_cast<std::int32_t>(i));
  }
  return out;
}

bool ListBox::UserSetSelection(const std::vector<std::int32_t>& selected) {
  if (!enabled()) return false;
  if (!style_.extended_selection && selected.size() > 1) return false;
  for (std::int32_t index : selected) {
    if (index < 0 || index >= count()) return false;
  }
  for (Item& item : items_) item.selected = false;
  for (std::int32_t index : selected) items_[static_cast<std::size_t>(index)].selected = true;
  Changed();
  if (on_selection_changed) on_selection_changed();
  return true;
}

}  // namespace riviz
