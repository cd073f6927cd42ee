// JSON string escaping and the one-line objects of the --json output.
#include "tools/riviz/json_line.h"

#include <cstdio>

#include "tools/terminal_text.h"

namespace riviz::cli {

// Turns values into JSON text piece by piece: JsonString quotes and escapes one string, and the
// JsonLine methods append "key:value" members to one shared string that str() wraps in braces.
// Each adder calls Key first, which places the comma, and returns the object so that calls can be
// chained.
std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // No increment here, because a UTF-8 sequence advances by its own length.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // The C1 controls are valid JSON as they stand, but escaped no terminal obeys them.
      const std::size_t n = AppendNonAscii(text, i, &out);
      // Zero means no well-formed sequence starts here; one byte is replaced and skipped, so the
      // loop moves on and later text survives.
      if (n == 0) out += "\\ufffd";
      i += n > 0 ? n : 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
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

void JsonLine::Key(std::string_view key) {
  // Members keep the order of the calls, and a repeated key is written again, not replaced.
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

JsonLine& JsonLine::Raw(std::string_view key, std::string_view json) {
  Key(key);
  members_ += json;
  return *this;
}

JsonLine& JsonLine::Texts(std::string_view key, const std::vector<std::string>& values) {
  std::string array = "[";
  for (const std::string& value : values) {
    // Longer than "[" means an element is already there; even an empty text adds its two quotes.
    // An empty list gives "[]".
    if (array.size() > 1) array += ',';
    array += JsonString(value);
  }
  array += ']';
  return Raw(key, array);
}

}  // namespace riviz::cli
