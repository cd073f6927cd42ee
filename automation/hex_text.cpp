// Hexadecimal text of byte strings, both ways.
#include "automation/hex_text.h"

#include "dircli/include/ascii_text.h"

namespace riviz {

namespace {

// The value of a hexadecimal digit in either case, or -1.
int DigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormatHexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::vector<std::uint8_t> ParseHexBytes(std::string_view text) {
  text = ascii::TrimSpace(text);
  std::size_t run = 0;
  while (run < text.size() && DigitValue(text[run]) >= 0) ++run;
  std::vector<std::uint8_t> bytes;
  bytes.reserve((run + 1) / 2);
  std::size_t i = 0;
  // An odd run reads as if a "0" stood in front: its first digit is a byte alone.
  if (run % 2 == 1) bytes.push_back(static_cast<std::uint8_t>(DigitValue(text[i++])));
  for (; i < run; i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(DigitValue(text[i]) << 4 | DigitValue(text[i + 1])));
  }
  return bytes;
}

}  // namespace riviz
