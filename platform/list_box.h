// ListBox: the model of a list box control: strings, kept sorted when asked, with single or extended (multiple) selection.
//
// With sorted, AddString places each string by its text without regard to
// case (ASCII), equal texts keeping their order. FindStringExact matches a
// whole text without regard to case, as the platform's list box does.
// SetSel is the page's and raises nothing; UserSetSelection is the user's
// (a click, a shift- or control-click: the new set of selected rows) and
// raises on_selection_changed. A disabled list takes no user selection.
// Threading: the page's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widget.h"

namespace riviz {

class ListBox : public Widget {
 public:
  struct Style {
    bool sorted = false;
    bool extended_selection = false;
  };

  ListBox(std::int32_t id, Style style) : Widget(id), style_(style) {}

  const Style& style() const noexcept { return style_; }

  // The new string's index.
  std::int32_t AddString(std::string text);
  void ResetContent();
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(items_.size()); }
  // Empty for an index that does not exist.
  std::string_view Text(std::int32_t index) const;
  // -1 when no string has that text.
  std::int32_t FindStringExact(std::string_view text) const;

  // index -1 (de)selects every string. Without extended selection, selecting
  // one string deselects the others. False for an index that does not exist.
  bool SetSel(std::int32_t index, bool selected);
  bool IsSelected(std::int32_t index) const;
  // Selected indexes, ascending.
  std::vector<std::int32_t> SelectedIndexes() const;

  // False, changing nothing, when the list is disabled or an index does not exist.
  bool UserSetSelection(const std::vector<std::int32_t>& selected);

  std::function<void()> on_selection_changed;

 private:
  struct Item {
    std::string text;
    bool selected = false;
  };

  Style style_;
  std::vector<Item> items_;
};

}  // namespace riviz
