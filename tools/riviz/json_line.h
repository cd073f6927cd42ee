// JsonLine: one JSON object written on one line, for the --json output of the listing commands.
//
// Texts are escaped so that any byte string gives valid JSON: quotes,
// backslashes, control characters, DEL and the C1 controls U+0080..U+009F are
// escaped, other UTF-8 passes through, and a byte that is not part of a
// well-formed UTF-8 sequence becomes U+FFFD.
// Threading: a value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace riviz::cli {

// text as a quoted JSON string.
std::string JsonString(std::string_view text);

class JsonLine {
 public:
  JsonLine& Text(std::string_view key, std::string_view value);
  JsonLine& Integer(std::string_view key, std::int64_t value);
  JsonLine& Boolean(std::string_view key, bool value);
  // value must already be JSON (an array or object made by the caller).
  JsonLine& Raw(std::string_view key, std::string_view json);
  JsonLine& Texts(std::string_view key, const std::vector<std::string>& values);

  // The object, without a line end.
  std::string str() const { return "{" + members_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string members_;
};

}  // namespace riviz::cli
