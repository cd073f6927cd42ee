// JSON string escaping and the one-line objects of the --json output.
#include "tools/riviz/json_line.h"

#include <cstdio>

namespace riviz::cli {
namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// byte there does not start one (overlong forms, surrogates and code points
// above U+10FFFF are not well formed).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte's range is narrowed for four lead bytes. E0 80 80 would be overlong, ED A0
    // 80 the surrogate U+D800, F0 80 80 80 overlong again, and F4 90 80 80 would be U+110000, past
    // the last code point.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must precede the reads below, which would otherwise run past the end of a text cut off within
  // a sequence.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (std::size_t n = Utf8Length(text, i); n > 0) {
        out.append(text.substr(i, n));
        i += n;
      } else {
        out += "\\ufffd";
        // Only one byte is skipped, so reading resumes at the very next one: E2 82 41 gives two
        // replacement characters and then the letter A, which is not lost.
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

// Starts a member, with a comma unless it is the first. The caller must append exactly one value
// afterwards. Keys are not compared, so a key given twice is written twice.
void JsonLine::Key(std::string_view key) {
  if (!members_.empty()) members_ += ',';
  members_ += JsonString(key);
  members_ += ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key);
  members_ += JsonString(value);
  return *this;
}

JsonLine& JsonLine::Integer(std::string_view key, std::int64_t value) {
  Key(key);
  members_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Boolean(std::string_view key, bool value) {
  Key(key);
  members_ += value ? "true" : "false";
  return *this;
}

// The value goes in as it stands, neither escaped nor checked.
JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
  Key(key);
  members_ += json;
  return *this;
}

JsonLine& JsonLine::Texts(std::string_view key, const std::vector<std::string>& values) {
  std::string array = "[";
  for (const std::string& value : values) {
    // More than the opening bracket means that an element is already there. An empty list gives
    // [].
    if (array.size() > 1) array += ',';
    array += JsonString(value);
  }
  array += ']';
  return Raw(key, array);
}

}  // namespace riviz::cli
