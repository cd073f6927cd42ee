// Case-insensitive comparison of ASCII names (member names, ProgIDs, keywords) in the runtime's own names; no locale involved.
#pragma once

#include <string_view>

#include "dircli/include/ascii_text.h"

namespace riviz {

constexpr char AsciiLower(char c) { return ascii::Lower(c); }

// Three-way comparison, letters compared without regard to case.
constexpr int CompareIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return ascii::CompareNoCase(a, b);
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return ascii::EqualsNoCase(a, b);
}

}  // namespace riviz
