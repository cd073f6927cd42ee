// Fuzz target: the LDAP filter compiler (CompileFilter) on groups of tests with arbitrary values, read back by an RFC 4515 parser of its own.
//
// Input: a script of tests. Each test takes a kind byte (present, equals, pattern, any-of of the
// next tests, always; its high bit ends the group), an attribute byte choosing a name (a few
// of them malformed), a length byte and that many value bytes. What must hold: a filter with
// a malformed attribute is refused; any other compiles to text of printable ASCII that parses
// whole; each test compiled alone parses to one assertion whose attribute is the test's and
// whose value unescapes to the test's value (an equality), or to the test's literal runs
// between its stars (a pattern), no byte of a value ever standing as filter structure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/ldap/ldap_filter.h"
#include "fuzz/require.h"

namespace {

using dircli::ldap::FilterGroups;
using dircli::ldap::FilterTest;
using riviz_fuzz::Require;

constexpr const char* kAttributes[] = {"cn", "objectClass", "2.5.4.3", "userCertificate;binary",
                                       "sn", "cn)(uid=*",   "",        "1..2"};
constexpr size_t kValidAttributes = 5;

class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(size_t n) {
    std::string out;
    while (n-- > 0 && at_ < size_) out.push_back(static_cast<char>(data_[at_++]));
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// One parsed assertion: "(attribute=value)" with value as written (escapes and stars).
struct Assertion {
  std::string attribute;
  std::string raw;
};

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses filter text from *at; false when it is not one. Collects the assertions.
bool Parse(std::string_view text, size_t* at, std::vector<Assertion>* out) {
  if (*at >= text.size() || text[*at] != '(') return false;
  ++*at;
  if (*at >= text.size()) return false;
  const char op = text[*at];
  if (op == '&' || op == '|' || op == '!') {
    ++*at;
    size_t parts = 0;
    while (*at < text.size() && text[*at] == '(') {
      if (!Parse(text, at, out)) return false;
      ++parts;
    }
    if (parts == 0 || (op == '!' && parts != 1)) return false;
  } else {
    Assertion a;
    while (*at < text.size() && text[*at] != '=') a.attribute.push_back(text[(*at)++]);
    if (*at >= text.size() || a.attribute.empty()) return false;
    ++*at;
    while (*at < text.size() && text[*at] != ')') {
      const char c = text[*at];
      if (c == '(') return false;
      if (c == '\\') {
        if (*at + 2 >= text.size() || Hex(text[*at + 1]) < 0 || Hex(text[*at + 2]) < 0)
          return false;
        a.raw.append(text.substr(*at, 3));
        *at += 3;
        continue;
      }
      a.raw.push_back(c);
      ++*at;
    }
    out->push_back(std::move(a));
  }
  if (*at >= text.size() || text[*at] != ')') return false;
  ++*at;
  return true;
}

// The literal runs of a written value between its unescaped stars, unescaped.
std::vector<std::string> Runs(std::string_view raw) {
  std::vector<std::string> runs(1);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '*') {
      runs.emplace_back();
    } else if (raw[i] == '\\') {
      runs.back().push_back(static_cast<char>(Hex(raw[i + 1]) * 16 + Hex(raw[i + 2])));
      i += 2;
    } else {
      runs.back().push_back(raw[i]);
    }
  }
  return runs;
}

std::vector<std::string> NonEmpty(std::vector<std::string> runs) {
  std::erase_if(runs, [](const std::string& r) { return r.empty(); });
  return runs;
}

FilterTest ReadTest(Script& script, bool* ends_group, bool* valid, int depth) {
  const uint8_t kind = script.Byte();
  *ends_group = (kind & 0x80) != 0;
  const size_t attribute = script.Byte() % std::size(kAttributes);
  FilterTest test;
  test.attribute = kAttributes[attribute];
  test.value = script.Bytes(script.Byte() % 24);
  switch (kind % 5) {
    case 0: test.kind = FilterTest::Kind::kPresent; break;
    case 1: test.kind = FilterTest::Kind::kEquals; break;
    case 2: test.kind = FilterTest::Kind::kPattern; break;
    case 3: {
      test.kind = FilterTest::Kind::kAnyOf;
      const int count = depth < 3 ? kind / 5 % 4 : 0;
      for (int i = 0; i < count && !script.done(); ++i) {
        bool ignored = false;
        test.any_of.push_back(ReadTest(script, &ignored, valid, depth + 1));
      }
      return test;
    }
    default: test.kind = FilterTest::Kind::kAlways; return test;
  }
  if (attribute >= kValidAttributes) *valid = false;
  return test;
}

// A single test compiled alone reads back as itself.
void CheckAlone(const FilterTest& test) {
  if (test.kind != FilterTest::Kind::kEquals && test.kind != FilterTest::Kind::kPattern) return;
  auto text = dircli::ldap::CompileFilter({{test}});
  Require(text.ok());
  std::vector<Assertion> parsed;
  size_t at = 0;
  Require(Parse(*text, &at, &parsed) && at == text->size() && parsed.size() == 1);
  Require(parsed[0].attribute == test.attribute);
  const std::vector<std::string> runs = Runs(parsed[0].raw);
  if (test.kind == FilterTest::Kind::kEquals) {
    Require(runs.size() == 1 && runs[0] == test.value);
    return;
  }
  std::vector<std::string> wanted(1);
  for (char c : test.value) {
    if (c == '*') {
      wanted.emplace_back();
    } else {
      wanted.back().push_back(c);
    }
  }
  if (NonEmpty(wanted).empty()) {
    Require(parsed[0].raw == "*");
  } else {
    Require(NonEmpty(runs) == NonEmpty(wanted));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  FilterGroups groups(1);
  bool valid = true;
  std::vector<FilterTest> all;
  while (!script.done() && groups.size() < 16) {
    bool ends_group = false;
    FilterTest test = ReadTest(script, &ends_group, &valid, 0);
    all.push_back(test);
    groups.back().push_back(std::move(test));
    if (ends_group) groups.emplace_back();
  }
  auto text = dircli::ldap::CompileFilter(groups);
  Require(text.ok() == valid);
  if (!valid) return 0;
  for (char c : *text) Require(c >= 0x20 && c <= 0x7e);
  std::vector<Assertion> parsed;
  size_t at = 0;
  Require(Parse(*text, &at, &parsed) && at == text->size());
  for (const FilterTest& test : all) CheckAlone(test);
  return 0;
}
