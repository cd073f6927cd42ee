// Names: case-insensitive comparison, trimming, and splitting of dotted distinguished names.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dircli/status.h"

namespace dircli {

inline constexpr std::string_view kRootName = "[Root]";
inline constexpr size_t kMaxRdnBytes = 256;

std::string Trim(std::string_view s);
std::string Lower(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Wildcard match without regard to case: "*" any run, "?" one character.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// A relative name "Field=Value", trimmed around both parts.
struct Rdn {
  std::string text;   // "CN=Pat", as written (trimmed)
  std::string field;  // "CN"
  std::string value;  // "Pat"
};
Result<Rdn> ParseRdn(std::string_view text);

// The relative names of a dotted name, leaf first; empty for "[Root]" (or ""), which may
// also end a longer name. KR_ERR_ILLEGAL_NAME for an empty part or one without "=".
Result<std::vector<Rdn>> SplitDn(std::string_view dn);

}  // namespace dircli
