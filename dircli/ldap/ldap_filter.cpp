// Filter text from groups of tests: or of ands, each value escaped, "always" and "never" folded away.
#include "dircli/ldap/ldap_filter.h"

#include <optional>

namespace dircli::ldap {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsKeyChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '-'; }

// RFC 4512 attribute description: a descriptor (ALPHA *keychar) or a numeric OID, then
// options (";" 1*keychar) each.
bool ValidAttribute(std::string_view text) {
  size_t semi = text.find(';');
  std::string_view type = text.substr(0, semi);
  if (type.empty()) return false;
  if (IsDigit(type[0])) {
    bool digit_before = false;
    for (char c : type) {
      if (c == '.') {
        if (!digit_before) return false;
        digit_before = false;
      } else if (IsDigit(c)) {
        digit_before = true;
      } else {
        return false;
      }
    }
    if (!digit_before) return false;
  } else {
    if (!IsAlpha(type[0])) return false;
    for (char c : type) {
      if (!IsKeyChar(c)) return false;
    }
  }
  while (semi != std::string_view::npos) {
    size_t next = text.find(';', semi + 1);
    std::string_view option = text.substr(
        semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1);
    if (option.empty()) return false;
    for (char c : option) {
      if (!IsKeyChar(c)) return false;
    }
    semi = next;
  }
  return true;
}

// Every attribute a test names is one, whether or not the test folds away.
Status CheckAttributes(const FilterTest& test) {
  if (test.kind == FilterTest::Kind::kAlways) return Status::Ok();
  if (test.kind == FilterTest::Kind::kAnyOf) {
    for (const FilterTest& alternative : test.any_of)
      KR_RETURN_IF_ERROR(CheckAttributes(alternative));
    return Status::Ok();
  }
  if (ValidAttribute(test.attribute)) return Status::Ok();
  return Status::Error(KR_ERR_INVALID_REQUEST,
                       "not an attribute description in a filter: " + test.attribute);
}

// A test's text; nullopt when it passes every entry, "" when it passes none.
Result<std::optional<std::string>> Compile(const FilterTest& test) {
  using Kind = FilterTest::Kind;
  if (test.kind == Kind::kAlways) return std::optional<std::string>();
  if (test.kind == Kind::kAnyOf) {
    std::vector<std::string> parts;
    for (const FilterTest& alternative : test.any_of) {
      KR_ASSIGN_OR_RETURN(std::optional<std::string> part, Compile(alternative));
      if (!part) return std::optional<std::string>();
      if (!part->empty()) parts.push_back(std::move(*part));
    }
    if (parts.size() == 1) return std::optional<std::string>(std::move(parts[0]));
    std::string text;
    if (parts.empty()) return std::optional<std::string>(std::move(text));
    text = "(|";
    for (const std::string& p : parts) text += p;
    text += ')';
    return std::optional<std::string>(std::move(text));
  }
  std::string text = "(" + test.attribute + "=";
  if (test.kind == Kind::kPresent ||
      (test.kind == Kind::kPattern && test.value.find_first_not_of('*') == std::string::npos)) {
    text += "*)";
    return std::optional<std::string>(std::move(text));
  }
  if (test.kind == Kind::kEquals) {
    AppendFilterValue(test.value, &text);
  } else {
    // Runs of stars are one wildcard: a substring filter holds no empty part between two.
    std::string_view rest = test.value;
    bool star = false;
    while (!rest.empty()) {
      size_t at = rest.find('*');
      if (at != 0) {
        AppendFilterValue(rest.substr(0, at), &text);
        star = false;
      }
      if (at == std::string_view::npos) break;
      if (!star) text += '*';
      star = true;
      rest.remove_prefix(at + 1);
    }
  }
  text += ')';
  return std::optional<std::string>(std::move(text));
}

}  // namespace

void AppendFilterValue(std::string_view value, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e || c == '*' || c == '(' || c == ')' || c == '\\') {
      out->push_back('\\');
      out->push_back(kHex[byte >> 4]);
      out->push_back(kHex[byte & 0xf]);
    } else {
      out->push_back(c);
    }
  }
}

Result<std::string> CompileFilter(const FilterGroups& groups) {
  for (const std::vector<FilterTest>& group : groups) {
    for (const FilterTest& test : group) KR_RETURN_IF_ERROR(CheckAttributes(test));
  }
  std::vector<std::string> ors;
  for (const std::vector<FilterTest>& group : groups) {
    std::vector<std::string> ands;
    bool never = false;
    for (const FilterTest& test : group) {
      KR_ASSIGN_OR_RETURN(std::optional<std::string> text, Compile(test));
      if (!text) continue;
      if (text->empty()) never = true;
      ands.push_back(std::move(*text));
    }
    if (never) continue;
    if (ands.empty()) return std::string(kEveryEntry);
    if (ands.size() == 1) {
      ors.push_back(std::move(ands[0]));
      continue;
    }
    std::string text = "(&";
    for (const std::string& a : ands) text += a;
    text += ')';
    ors.push_back(std::move(text));
  }
  if (ors.empty()) return std::string(kNoEntry);
  if (ors.size() == 1) return std::move(ors[0]);
  std::string text = "(|";
  for (const std::string& o : ors) text += o;
  text += ')';
  return text;
}

}  // namespace dircli::ldap
