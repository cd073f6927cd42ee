// Shared pieces of the command families: column output.
#include "tools/riviz/command.h"

#include <algorithm>

#include "tools/terminal_text.h"

namespace riviz::cli {

// Lays out rows in two passes: the first makes the cells Printable and finds each column's widest,
// so padding is measured on the text actually written, and the second pads and prints. Rows may
// differ in length.
void WriteColumns(std::ostream& out, std::span<const std::vector<std::string>> cells) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::size_t> widths;
  for (const std::vector<std::string>& cell_row : cells) {
    std::vector<std::string>& row = rows.emplace_back();
    for (const std::string& cell : cell_row) row.push_back(Printable(cell));
    if (row.size() > widths.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // In a column 5 wide, a cell of 3 bytes gets 4 blanks: 2 to fill it and 2 as the gap.
      if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
    }
    // Empty trailing cells leave no trailing blanks.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

}  // namespace riviz::cli
