// Names: case-insensitive comparison, trimming, and splitting of dotted distinguished names.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/include/ascii_text.h"
#include "dircli/status.h"

namespace dircli {

inline constexpr std::string_view kRootName = "[Root]";
inline constexpr size_t kMaxRdnBytes = 256;

inline std::string Trim(std::string_view s) { return std::string(ascii::Trim(s)); }
// Trim without a new string: the part of s inside its outer blanks.
constexpr std::string_view TrimView(std::string_view s) noexcept { return ascii::Trim(s); }
inline std::string Lower(std::string_view s) { return ascii::Lowered(s); }
// Lower without a new string: s folded onto the end of out.
inline void AppendLower(std::string* out, std::string_view s) { ascii::AppendLower(*out, s); }
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  return ascii::EqualsNoCase(a, b);
}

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

// The relative names of a dotted name as "Field=Value" views, leaf first, by the rules of
// SplitDn but without allocating. The views point into the name parsed (or into this object,
// for a part that had blanks around its "="), so both must outlive their use. Not copyable;
// one thread at a time.
class DnParts {
 public:
  // A name shorter than KR_MAX_DN_BYTES has at most this many parts ("a=b." each).
  static constexpr size_t kMaxParts = KR_MAX_DN_BYTES / 4 + 1;

  DnParts() = default;
  DnParts(const DnParts&) = delete;
  DnParts& operator=(const DnParts&) = delete;

  // Replaces the parts with those of dn; on failure the parts are empty.
  Status Parse(std::string_view dn);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t i) const {
    const Span& s = parts_[i];
    return std::string_view((s.rewritten ? scratch_ : source_.data()) + s.begin, s.size);
  }

 private:
  struct Span {
    uint16_t begin;
    uint16_t size;
    bool rewritten;  // in scratch_ rather than in the name
  };
  std::string_view source_;
  size_t count_ = 0;
  size_t scratch_used_ = 0;
  Span parts_[kMaxParts];
  char scratch_[KR_MAX_DN_BYTES];
};

}  // namespace dircli
