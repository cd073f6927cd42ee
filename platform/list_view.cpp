// ListView: report-style rows, sorted insertion and selection.
#include "platform/list_view.h"

#include <algorithm>
#include <utility>

#include "automation/ascii.h"

namespace riviz {

// Stores each row's texts and selected flag together, so a selection moves with its row when
// others are inserted. Columns and rows may be added in either order, because new columns widen
// the existing rows and new rows start at full width. Successful edits call Changed(), while a
// refused call returns false before touching anything.
std::int32_t ListView::InsertColumn(Column column) {
  columns_.push_back(std::move(column));
  for (Row& row : rows_) row.texts.resize(columns_.size());
  Changed();
  return static_cast<std::int32_t>(columns_.size()) - 1;
}

std::int32_t ListView::InsertItem(std::string text) {
  auto at = rows_.end();
  if (style_.sort_ascending) {
    // The first row that sorts after the new text marks the place, so "b" put into A, B, c passes
    // its equal and lands at index 2.
    at = std::find_if(rows_.begin(), rows_.end(), [&](const Row& other) {
      return CompareIgnoreCase(text, other.texts.empty() ? "" : other.texts[0]) < 0;
    });
  }
  Row row;
  // One text even with no columns yet, so that texts[0] exists.
  row.texts.resize(std::max<std::size_t>(columns_.size(), 1));
  row.texts[0] = std::move(text);
  // Inserting may reallocate the rows, so the index must come from the returned iterator.
  at = rows_.insert(at, std::move(row));
  Changed();
  return static_cast<std::int32_t>(at - rows_.begin());
}

bool ListView::SetItemText(std::int32_t row, std::int32_t column, std::string text) {
  if (row < 0 || row >= row_count() || column < 0) return false;
  std::vector<std::string>& texts = rows_[static_cast<std::size_t>(row)].texts;
  if (static_cast<std::size_t>(column) >= std::max<std::size_t>(columns_.size(), 1)) return false;
  texts.resize(std::max(texts.size(), static_cast<std::size_t>(column) + 1));
  texts[static_cast<std::size_t>(column)] = std::move(text);
  Changed();
  return true;
}

void ListView::DeleteAllItems() {
  rows_.clear();
  Changed();
}

// The view points into the row's own string, so it must not be kept across a change to the rows.
std::string_view ListView::ItemText(std::int32_t row, std::int32_t column) const {
  if (row < 0 || row >= row_count() || column < 0) return {};
  const std::vector<std::string>& texts = rows_[static_cast<std::size_t>(row)].texts;
  if (static_cast<std::size_t>(column) >= texts.size()) return {};
  return texts[static_cast<std::size_t>(column)];
}

std::vector<std::string> ListView::ColumnTexts(std::int32_t column) const {
  std::vector<std::string> out;
  for (std::int32_t row = 0; row < row_count(); ++row) out.emplace_back(ItemText(row, column));
  return out;
}

bool ListView::Select(std::optional<std::int32_t> row) {
  if (row && (*row < 0 || *row >= row_count())) return false;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    bool chosen = row && static_cast<std::size_t>(*row) == i;
    if (chosen) {
      rows_[i].selected = true;
    } else if (!row || style_.single_selection) {
      // With multiple selection the other rows keep their flags, unless std::nullopt asked to
      // clear them all.
      rows_[i].selected = false;
    }
  }
  Changed();
  return true;
}

bool ListView::UserSelect(std::optional<std::int32_t> row) {
  if (!Select(row)) return false;
  if (on_selection_changed) on_selection_changed();
  return true;
}

std::vector<std::int32_t> ListView::SelectedRows() const {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].selected) out.push_back(static_cast<std::int32_t>(i));
  }
  return out;
}

}  // namespace riviz
