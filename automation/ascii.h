// Case-insensitive comparison of ASCII names (member names, ProgIDs, keywords); no locale involved.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace riviz {

constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Three-way comparison, letters compared without regard to case.
constexpr int CompareIgnoreCase(std::string_view a, std::string_view b) noexcept {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = AsciiLower(a[i]);
    char y = AsciiLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

}  // namespace riviz
