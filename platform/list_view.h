// ListView: the model of a list view control in report style: columns with widths, rows of texts, sorting by the first column, single selection.
//
// With sort_ascending, InsertItem places each row by its first column's text
// (without regard to case, ASCII; equal texts keep their order of insertion),
// so rows are in order whatever order they come in. Row indexes shift as rows
// are inserted; the selection follows its row. UserSelect is the user's click
// and raises on_selection_changed; Select is the page's and raises nothing.
// Threading: the page's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widget.h"

namespace riviz {

class ListView : public Widget {
 public:
  struct Style {
    bool single_selection = false;
    bool sort_ascending = false;
  };
  enum class Align { kLeft, kRight, kCenter };
  struct Column {
    std::string text;
    std::int32_t width = 0;
    Align align = Align::kLeft;
  };

  ListView(std::int32_t id, Style style) : Widget(id), style_(style) {}

  const Style& style() const noexcept { return style_; }

  // Appends a column; its index.
  std::int32_t InsertColumn(Column column);
  const std::vector<Column>& columns() const noexcept { return columns_; }

  // The new row's index; its other columns are empty.
  std::int32_t InsertItem(std::string text);
  // False for a row or column that does not exist.
  bool SetItemText(std::int32_t row, std::int32_t column, std::string text);
  void DeleteAllItems();

  std::int32_t row_count() const noexcept { return static_cast<std::int32_t>(rows_.size()); }
  // Empty for a row or column that does not exist.
  std::string_view ItemText(std::int32_t row, std::int32_t column) const;
  // The texts of one column, top to bottom.
  std::vector<std::string> ColumnTexts(std::int32_t column) const;

  // Selects row alone (single selection) or adds it; std::nullopt clears.
  bool Select(std::optional<std::int32_t> row);
  bool UserSelect(std::optional<std::int32_t> row);
  std::vector<std::int32_t> SelectedRows() const;

  std::function<void()> on_selection_changed;

 private:
  struct Row {
    std::vector<std::string> texts;
    bool selected = false;
  };

  Style style_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
};

}  // namespace riviz
