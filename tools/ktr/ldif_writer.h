// LdifWriter: writes LDIF (RFC 2849) entry records, base64 where a value is not a safe string, lines folded at 76 columns.
//
// Owned by one caller; writes only to the stream it is given.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ktr {

class LdifWriter {
 public:
  static constexpr size_t kColumns = 76;

  explicit LdifWriter(std::ostream& out) : out_(out) {}

  // "version: 1", before the first record.
  void Version();
  // One entry: its name, then each attribute and value in the order given, then a blank line.
  void Entry(std::string_view dn, const std::vector<std::pair<std::string, std::string>>& values);

  // Whether a value may be written as it stands: an RFC 2849 SAFE-STRING without control
  // characters (no byte below 0x20, no DEL) and without a blank at its end.
  static bool IsSafe(std::string_view value);

 private:
  void Line(std::string_view attribute, std::string_view value);

  std::ostream& out_;
};

}  // namespace ktr
