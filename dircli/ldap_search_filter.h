// LdapSearchFilter: a search's filter tokens as the LDAP filter the server applies, and the checks the client makes itself where LDAP cannot say exactly what the tokens mean.
//
// The tokens are those of filter.h, with the meaning the store gives them (filter.cpp): field
// terms name field types, whose attributes and LDAP value texts come from the schema map and
// the one mapping's conversions; "Object Class" values are layouts or classes; a relative-name
// term matches the entry's own relative name (or its value, for a pattern); a base-layout term
// the most derived of the entry's classes. What LDAP says only in part is sent as a wider
// filter (a relative name as its naming attribute's values, "?" as "*", a layout as its class,
// which entries of derived classes also hold) and the client checks the entries that come
// back. Built and used on the context's thread; immutable once compiled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dircli/context.h"
#include "dircli/filter.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap_schema_map.h"

namespace dircli {

class LdapSearchFilter {
 public:
  // Compiles checked tokens (CheckFilter); values naming entries (distinguished-name syntax)
  // are counted from the context's name context. base: the tree's base entry.
  static Result<LdapSearchFilter> Compile(const Context& ctx, const LdapSchemaMap& map,
                                          std::string_view base,
                                          const std::vector<FilterToken>& tokens);

  // The RFC 4515 filter for the server.
  const std::string& text() const { return text_; }
  // The attributes the client's own checks read, to ask for beside the result's own (the
  // entry's name and objectClass are always there).
  const std::vector<std::string>& attributes() const { return attributes_; }
  // True when what the server returns is the answer and Matches need not be asked.
  bool exact() const { return exact_; }

  // Whether an entry the server returned for text() matches the tokens. leaf: its relative
  // name as the client writes it; base_layout: its base layout (InfoOfEntry).
  bool Matches(const ldap::LdapEntry& entry, std::string_view leaf, std::string_view base_layout,
               std::string_view base) const;

  struct Term;

 private:
  std::string text_;
  std::vector<std::string> attributes_;
  bool exact_ = true;
  bool check_all_ = false;                 // several groups: every term is checked
  std::vector<std::vector<Term>> groups_;  // what the client checks, as the tokens group it
};

// One term as the client checks it.
struct LdapSearchFilter::Term {
  enum class Kind {
    kRdn,          // the relative name matches pattern (with_value: or its value does)
    kBaseLayouts,  // the base layout is one of names
    kClasses,      // one of the entry's classes is one of names
    kPresent,      // the attribute has a value with a client form
    kValue,        // a value of the attribute equals key (the client's match key)
    kPattern,      // a text value of the attribute matches pattern
  };
  Kind kind = Kind::kPresent;
  bool exact = true;  // the server's filter says it exactly
  std::string pattern;
  bool with_value = false;
  std::vector<std::string> names;
  std::string attribute;
  uint32_t syntax = 0;
  std::string key;
};

}  // namespace dircli
