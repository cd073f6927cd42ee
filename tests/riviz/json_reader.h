// JsonValue and ParseJson: a small reader of the JSON riviz writes, for tests that read its --json output back.
//
// Objects, arrays, strings (with every escape, \u included, written back as
// UTF-8), numbers, true, false and null. A text that is not one JSON value
// with nothing but blanks around it gives std::nullopt.
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace riviz::testing {

// Turns JSON text into a tree of JsonValue nodes by recursive descent. ParseJson makes a Reader
// for one text; its Document reads one value through Value, which calls Object, Array or String
// for the nested forms. These methods share one position that only moves forward, and the
// std::nullopt of a failed part is passed up to the caller. In a JsonValue, kind tells which of
// the other fields was filled; the rest keep their defaults.
struct JsonValue {
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // A member of an object; a null value when there is none.
  const JsonValue& operator[](const std::string& key) const {
    // One static null serves every missing key, so the reference stays valid and lookups can be
    // chained. A value that is no object has no members and gives the same null.
    static const JsonValue kMissing;
    auto it = members.find(key);
    return it == members.end() ? kMissing : it->second;
  }
};

namespace json_internal {

// Good for one text only: it keeps a view, so the text must outlive it, and the position is not
// reset.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    std::optional<JsonValue> value = Value();
    Blanks();
    // In "1 2" the value ends at 1 and the blank moves the position to 2, short of the size 3, so
    // the text is refused.
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(std::string_view word) {
    // A failed match leaves the position alone, so callers can try one word after another. Near
    // the end substr gives a shorter piece, which simply differs.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<JsonValue> Value() {
    Blanks();
    if (at_ == text_.size()) return std::nullopt;
    JsonValue value;
    const char c = text_[at_];
    if (c == '{') return Object();
    if (c == '[') return Array();
    if (c == '"') {
      std::optional<std::string> s = String();
      if (!s) return std::nullopt;
      value.kind = JsonValue::Kind::kString;
      value.text = *s;
      return value;
    }
    if (Take("true") || Take("false")) {
      value.kind = JsonValue::Kind::kBoolean;
      // The position is already past the word: four back is the 't' of "true" but the 'a' of
      // "false".
      value.boolean = text_[at_ - 4] == 't';
      return value;
    }
    if (Take("null")) return value;
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() &&
           std::string_view("0123456789.eE+-").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    // No character taken means that nothing here starts a value, as with a stray comma or bracket.
    if (at_ == start) return std::nullopt;
    value.kind = JsonValue::Kind::kNumber;
    value.number = std::stod(std::string(text_.substr(start, at_ - start)));
    return value;
  }

  std::optional<JsonValue> Object() {
    JsonValue value;
    value.kind = JsonValue::Kind::kObject;
    ++at_;
    Blanks();
    // The empty object is settled before the loop, which demands a key. So a comma before the
    // closing brace fails: String finds no quote.
    if (Take("}")) return value;
    for (;;) {
      Blanks();
      std::optional<std::string> key = String();
      Blanks();
      if (!key || !Take(":")) return std::nullopt;
      std::optional<JsonValue> member = Value();
      if (!member) return std::nullopt;
      // A repeated key keeps its last value: {"a":1,"a":2} leaves 2.
      value.members[*key] = std::move(*member);
      Blanks();
      if (Take("}")) return value;
      if (!Take(",")) return std::nullopt;
    }
  }

  std::optional<JsonValue> Array() {
    JsonValue value;
    value.kind = JsonValue::Kind::kArray;
    ++at_;
    Blanks();
    if (Take("]")) return value;
    for (;;) {
      std::optional<JsonValue> item = Value();
      if (!item) return std::nullopt;
      value.items.push_back(std::move(*item));
      Blanks();
      if (Take("]")) return value;
      if (!Take(",")) return std::nullopt;
    }
  }

  // Splits the code point into six-bit groups from the low end: U+00E9 gives C3 A9, and U+FFFD
  // gives EF BF BD.
  static void AppendUtf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::optional<std::string> String() {
    if (!Take("\"")) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fall under the control
      // character test below.
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;  // control characters must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ == text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return std::nullopt;
          const std::uint32_t cp = static_cast<std::uint32_t>(
              std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16));
          at_ += 4;
          AppendUtf8(cp, &out);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace json_internal

// The result holds its own copies of the strings, so it may outlive text.
inline std::optional<JsonValue> ParseJson(std::string_view text) {
  return json_internal::Reader(text).Document();
}

// Each line of text as a JSON value; std::nullopt for a line that is not one.
inline std::vector<std::optional<JsonValue>> ParseJsonLines(std::string_view text) {
  std::vector<std::optional<JsonValue>> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a newline end is npos and substr takes the rest, so an unfinished last line counts
    // too. An empty line gives std::nullopt, while a final newline adds no entry: "1\n\n2\n" gives
    // 1, std::nullopt and 2.
    lines.push_back(ParseJson(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

}  // namespace riviz::testing
