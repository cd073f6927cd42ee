// LDAP search filters (RFC 4515) compiled from an or of and-groups of tests whose attributes and values are already LDAP's.
//
// Pure functions; any thread. Every assertion value is escaped: "*", "(", ")", "\" and NUL as
// RFC 4515 asks, and every other byte outside printable ASCII too, so that no value, whatever
// bytes it holds, changes the structure of the filter it goes into. A pattern keeps its "*"
// as substring structure and escapes the literal runs between them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dircli/status.h"

namespace dircli::ldap {

struct FilterTest {
  enum class Kind {
    kPresent,  // (attribute=*)
    kEquals,   // (attribute=value)
    kPattern,  // value with "*" wildcards: a substring filter, or present for stars alone
    kAnyOf,    // passes when one of any_of passes; none passes with an empty list
    kAlways,   // every entry passes
  };
  Kind kind = Kind::kAlways;
  std::string attribute;  // an attribute description: a name or OID, options after ";"
  std::string value;
  std::vector<FilterTest> any_of;
};

// An entry matches when it passes every test of some group. An empty group matches every
// entry; no group at all matches none.
using FilterGroups = std::vector<std::vector<FilterTest>>;

// The filter text; KR_ERR_INVALID_REQUEST for an attribute description that is not one.
Result<std::string> CompileFilter(const FilterGroups& groups);

// The filters for every entry and for none, as CompileFilter writes them.
inline constexpr std::string_view kEveryEntry = "(objectClass=*)";
inline constexpr std::string_view kNoEntry = "(!(objectClass=*))";

// One assertion value escaped for a filter, appended to out.
void AppendFilterValue(std::string_view value, std::string* out);

}  // namespace dircli::ldap
