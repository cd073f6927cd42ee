// Terminal-safe text: escapes for controls and malformed UTF-8, and clipping at a character boundary.
#include "tools/terminal_text.h"

#include <algorithm>
#include <cstdio>

namespace riviz {
namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::size_t AppendNonAscii(std::string_view text, std::size_t at, std::string* out) {
  const std::size_t n = Utf8Length(text, at);
  if (n == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
      static_cast<unsigned char>(text[at + 1]) < 0xA0) {
    // U+0080..U+009F: terminals take these as controls (U+009B starts a sequence).
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[at + 1]));
    *out += escaped;
  } else {
    out->append(text.substr(at, n));
  }
  return n;
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escaped[8];
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (const std::size_t n = AppendNonAscii(text, i, &out); n > 0) {
        i += n;
        continue;
      }
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
    ++i;
  }
  return out;
}

std::string Clipped(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = 0;
  while (end < max_bytes) {
    const std::size_t n = static_cast<unsigned char>(text[end]) < 0x80
                              ? 1
                              : std::max<std::size_t>(Utf8Length(text, end), 1);
    if (end + n > max_bytes) break;
    end += n;
  }
  return std::string(text.substr(0, end)) + "...";
}

}  // namespace riviz
