// Name helpers: trimming, ASCII case folding, wildcards and distinguished-name parsing.
#include "dircli/names.h"

#include "dircli/include/kr_dircli.h"

namespace dircli {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
}  // namespace

std::string Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Fold(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point: linear in practice, never exponential.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<Rdn> ParseRdn(std::string_view text) {
  std::string trimmed = Trim(text);
  size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return Status::Error(KR_ERR_ILLEGAL_NAME, "relative name without '='");
  Rdn rdn;
  rdn.field = Trim(std::string_view(trimmed).substr(0, eq));
  rdn.value = Trim(std::string_view(trimmed).substr(eq + 1));
  if (rdn.field.empty() || rdn.value.empty() || trimmed.size() >= kMaxRdnBytes ||
      rdn.value.find('=') != std::string::npos || rdn.field.find('\\') != std::string::npos ||
      rdn.value.find('\\') != std::string::npos) {
    return Status::Error(KR_ERR_ILLEGAL_NAME, "malformed relative name");
  }
  rdn.text = rdn.field + "=" + rdn.value;
  return rdn;
}

Result<std::vector<Rdn>> SplitDn(std::string_view dn) {
  std::vector<Rdn> parts;
  std::string whole = Trim(dn);
  if (whole.size() >= KR_MAX_DN_BYTES) return Status::Error(KR_ERR_ILLEGAL_NAME, "name too long");
  if (whole.empty() || EqualsNoCase(whole, kRootName)) return parts;
  std::string_view rest = whole;
  while (true) {
    size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    bool last = dot == std::string_view::npos;
    if (last && EqualsNoCase(Trim(part), kRootName) && !parts.empty()) break;
    KR_ASSIGN_OR_RETURN(Rdn rdn, ParseRdn(part));
    parts.push_back(std::move(rdn));
    if (last) break;
    rest.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace dircli
