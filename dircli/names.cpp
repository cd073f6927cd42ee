// Name helpers: trimming, ASCII case folding, wildcards and distinguished-name parsing.
#include "dircli/names.h"

#include <cstring>

#include "dircli/include/kr_dircli.h"

namespace dircli {

namespace {

// Checks one relative name and finds its trimmed text, field and value.
Status CheckRdn(std::string_view text, std::string_view* trimmed, std::string_view* field,
                std::string_view* value) {
  std::string_view t = TrimView(text);
  size_t eq = t.find('=');
  if (eq == std::string_view::npos)
    return Status::Error(KR_ERR_ILLEGAL_NAME, "relative name without '='");
  std::string_view f = TrimView(t.substr(0, eq));
  std::string_view v = TrimView(t.substr(eq + 1));
  // The value may hold no second "=", so "CN=a=b" is refused, and a backslash is refused in either
  // part, so there are no escapes. The size limit counts the trimmed text with any blanks around
  // its "=".
  if (f.empty() || v.empty() || t.size() >= kMaxRdnBytes || v.find('=') != std::string_view::npos ||
      f.find('\\') != std::string_view::npos || v.find('\\') != std::string_view::npos) {
    return Status::Error(KR_ERR_ILLEGAL_NAME, "malformed relative name");
  }
  *trimmed = t;
  *field = f;
  *value = v;
  return Status::Ok();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point: linear in practice, never exponential.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || ascii::Lower(pattern[p]) == ascii::Lower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // Falls back to the last star and lets it take one more character. With "a*b" on "abcb", the
      // star first takes nothing and "b" matches too early; mark then moves from 1 to 2 and 3,
      // where the final "b" matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // An empty pattern matches only empty text, which "*" matches as well.
  return p == pattern.size();
}

Result<Rdn> ParseRdn(std::string_view text) {
  std::string_view trimmed, field, value;
  KR_RETURN_IF_ERROR(CheckRdn(text, &trimmed, &field, &value));
  Rdn rdn;
  rdn.field = std::string(field);
  rdn.value = std::string(value);
  // Rebuilt from the two trimmed parts, so " CN = Pat " becomes "CN=Pat".
  rdn.text = rdn.field + "=" + rdn.value;
  return rdn;
}

Result<std::vector<Rdn>> SplitDn(std::string_view dn) {
  DnParts parsed;
  KR_RETURN_IF_ERROR(parsed.Parse(dn));
  std::vector<Rdn> parts;
  parts.reserve(parsed.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    std::string_view text = parsed[i];
    // Parse leaves exactly one "=" in each part, so the search cannot fail here.
    size_t eq = text.find('=');
    parts.push_back(
        {std::string(text), std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))});
  }
  return parts;
}

Status DnParts::Parse(std::string_view dn) {
  count_ = 0;
  scratch_used_ = 0;
  source_ = {};
  std::string_view whole = TrimView(dn);
  if (whole.size() >= KR_MAX_DN_BYTES) return Status::Error(KR_ERR_ILLEGAL_NAME, "name too long");
  if (whole.empty() || EqualsNoCase(whole, kRootName)) return Status::Ok();
  source_ = whole;
  std::string_view rest = whole;
  while (true) {
    size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    bool last = dot == std::string_view::npos;
    // The root name is accepted only at the end and after at least one part:
    // "CN=Pat.O=Acme.[Root]" gives two parts, while "[Root].O=Acme" fails for want of an "=".
    if (last && count_ > 0 && EqualsNoCase(TrimView(part), kRootName)) break;
    std::string_view trimmed, field, value;
    Status checked = CheckRdn(part, &trimmed, &field, &value);
    if (checked.ok() && count_ == kMaxParts)
      checked = Status::Error(KR_ERR_ILLEGAL_NAME, "name too long");
    if (!checked.ok()) {
      // Parts already taken are dropped, so a failed parse shows none of them.
      count_ = 0;
      return checked;
    }
    Span& span = parts_[count_++];
    // Equal sizes mean no blanks around "=", and the part can stay a view into the name. "CN =
    // Pat" has 8 bytes against 2 + 1 + 3 = 6, so it is rewritten.
    if (field.size() + 1 + value.size() == trimmed.size()) {
      span = {static_cast<uint16_t>(trimmed.data() - whole.data()),
              static_cast<uint16_t>(trimmed.size()), false};
    } else {
      // Blanks around "=" are dropped; the rewritten parts together are shorter than the name.
      char* out = scratch_ + scratch_used_;
      std::memcpy(out, field.data(), field.size());
      out[field.size()] = '=';
      std::memcpy(out + field.size() + 1, value.data(), value.size());
      size_t size = field.size() + 1 + value.size();
      span = {static_cast<uint16_t>(scratch_used_), static_cast<uint16_t>(size), true};
      scratch_used_ += size;
    }
    // The loop must end before the next line: without a dot, dot + 1 wraps to 0 and the same part
    // would be read again.
    if (last) break;
    rest.remove_prefix(dot + 1);
  }
  return Status::Ok();
}

}  // namespace dircli
