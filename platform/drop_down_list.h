// DropDownList: the model of a drop-down list (a combo box the user can only choose from).
//
// Strings keep their order of insertion. SetCurSel is the page's and raises
// nothing; UserSelect is the user's choice and raises on_selection_changed.
// Threading: the page's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widget.h"

namespace riviz {

class DropDownList : public Widget {
 public:
  explicit DropDownList(std::int32_t id) : Widget(id) {}

  std::int32_t AddString(std::string text);
  void ResetContent();
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(items_.size()); }
  const std::vector<std::string>& items() const noexcept { return items_; }
  std::string_view Text(std::int32_t index) const;

  // -1 selects nothing; false for another index that does not exist.
  bool SetCurSel(std::int32_t index);
  std::int32_t cur_sel() const noexcept { return cur_sel_; }
  // The selected string, empty when none is.
  std::string_view SelectedText() const { return Text(cur_sel_); }

  // False, changing nothing, when disabled or the index does not exist.
  bool UserSelect(std::int32_t index);

  std::function<void()> on_selection_changed;

 private:
  std::vector<std::string> items_;
  std::int32_t cur_sel_ = -1;
};

}  // namespace riviz
