// LDIF writing: safe-string test, base64 and folding.
#include "tools/ktr/ldif_writer.h"

#include <algorithm>

#include "tools/ktr/ldif_reader.h"

namespace ktr {

bool LdifWriter::IsSafe(std::string_view value) {
  if (value.empty()) return true;
  unsigned char first = static_cast<unsigned char>(value.front());
  if (first == ' ' || first == ':' || first == '<') return false;
  if (value.back() == ' ') return false;
  // Beyond the safe string: no control character at all (tab, ESC, DEL), so that neither a
  // terminal nor a reader of the file takes a value for anything but text.
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || u > 127) return false;
  }
  return true;
}

void LdifWriter::Version() { out_ << "version: 1\n\n"; }

void LdifWriter::Line(std::string_view attribute, std::string_view value) {
  std::string line(attribute);
  if (IsSafe(value)) {
    line += ": ";
    line += value;
  } else {
    line += ":: ";
    line += Base64Encode(value);
  }
  // Every physical line holds at most kColumns characters; a continuation begins with a blank.
  size_t at = std::min(line.size(), kColumns);
  out_.write(line.data(), static_cast<std::streamsize>(at));
  out_ << '\n';
  while (at < line.size()) {
    // The leading blank uses one of the 76 columns, so 75 characters are left: a line of 200 goes
    // out as 76, 75 and 49.
    size_t n = std::min(line.size() - at, kColumns - 1);
    out_ << ' ';
    out_.write(line.data() + at, static_cast<std::streamsize>(n));
    out_ << '\n';
    at += n;
  }
}

void LdifWriter::Entry(std::string_view dn,
                       const std::vector<std::pair<std::string, std::string>>& values) {
  Line("dn", dn);
  for (const auto& [attribute, value] : values) Line(attribute, value);
  out_ << '\n';
}

}  // namespace ktr
