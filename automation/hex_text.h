// Hexadecimal text of byte strings: two upper-case digits per byte, and the lenient reading of such texts.
//
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace riviz {

// Each byte as two upper-case hexadecimal digits, no separators; "" for none.
std::string FormatHexBytes(std::span<const std::uint8_t> bytes);

// The bytes a hexadecimal text stands for: the text is trimmed and read without
// regard to case; its leading run of hexadecimal digits is taken and the
// rest ignored; a run of odd length reads as if a "0" stood in front; each
// pair of digits, first digit high, is one byte. No digits: no bytes.
std::vector<std::uint8_t> ParseHexBytes(std::string_view text);

}  // namespace riviz
