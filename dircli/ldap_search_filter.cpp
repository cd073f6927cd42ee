// Filter tokens as LDAP filters: terms resolved through the schema map, values in LDAP's text, and the client's checks of what LDAP says only in part.
#include "dircli/ldap_search_filter.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "dircli/ldap/ldap_filter.h"
#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap_entry_result.h"
#include "dircli/ldap_names.h"
#include "dircli/names.h"
#include "dircli/value_codec.h"

namespace dircli {
namespace {

using Kind = LdapSearchFilter::Term::Kind;
using Test = ldap::FilterTest;

// One term: the server's test, the client's check, or nothing any entry can meet.
struct Compiled {
  Test test;
  LdapSearchFilter::Term check;
  bool never = false;
};

Compiled Never() {
  Compiled c;
  c.never = true;
  return c;
}

bool OnlyStars(std::string_view pattern) {
  return pattern.find_first_not_of('*') == std::string_view::npos;
}

Test Equals(std::string attribute, std::string value) {
  return {Test::Kind::kEquals, std::move(attribute), std::move(value), {}};
}

// LDAP has no wildcard for one character: "?" widens to "*", and the client checks.
Test Like(std::string attribute, std::string pattern) {
  std::ranges::replace(pattern, '?', '*');
  return {Test::Kind::kPattern, std::move(attribute), std::move(pattern), {}};
}

Test AnyClass(const std::vector<std::string>& classes) {
  Test any{Test::Kind::kAnyOf, {}, {}, {}};
  for (const std::string& c : classes)
    any.any_of.push_back(Equals(std::string(ldap::kObjectClassAttribute), c));
  return any;
}

// The attribute of a field named in a relative name ("CN" is cn); empty for none.
std::string NamingAttribute(const LdapSchemaMap& map, std::string_view field) {
  if (const LdapField* f = map.FieldByName(field)) return f->attribute;
  std::string_view name = ldap::AttributeNameOf(field);
  return ldap::IsAttributeType(name) ? std::string(name) : std::string();
}

// The LDAP text of a value of a syntax other than a name; nullopt without an LDAP form.
std::optional<std::string> LdapTextOf(uint32_t syntax, std::string_view bytes) {
  if (IsTextSyntax(syntax)) return std::string(bytes);
  const size_t size = RecordSize(syntax, bytes);
  if (size == 0) return std::nullopt;
  std::vector<uint64_t> block((size + 7) / 8);  // records hold pointers: aligned for them
  if (!DecodeRecord(syntax, bytes, block.data()).ok()) return std::nullopt;
  std::string text, why;
  if (!ldap::LdapValueOf(syntax, block.data(), &text, &why)) return std::nullopt;
  return text;
}

Compiled RdnTerm(const LdapSchemaMap& map, const std::string& pattern, bool with_value) {
  Compiled c;
  c.check.kind = Kind::kRdn;
  c.check.exact = false;
  c.check.pattern = pattern;
  c.check.with_value = with_value;
  // "CN=Ab*" asks the server for entries with such a cn value; the naming attribute's other
  // values and other entries' cn values are sorted out by the check.
  const size_t eq = pattern.find('=');
  if (eq != std::string::npos) {
    const std::string field = Trim(std::string_view(pattern).substr(0, eq));
    const std::string value = Trim(std::string_view(pattern).substr(eq + 1));
    std::string attribute =
        field.find_first_of("*?") == std::string::npos ? NamingAttribute(map, field) : "";
    if (!attribute.empty() && !value.empty()) c.test = Like(std::move(attribute), value);
  }
  return c;
}

Compiled LayoutTerm(const LdapSchemaMap& map, const std::string& pattern) {
  Compiled c;
  c.check.kind = Kind::kBaseLayouts;
  c.check.exact = false;
  std::vector<std::string> classes;
  for (const store::LayoutDef& l : map.schema().layouts) {
    if (!WildcardMatch(pattern, l.name)) continue;
    c.check.names.push_back(l.name);
    classes.push_back(map.LayoutOf(l).object_class);
  }
  if (classes.empty()) return Never();
  c.test = AnyClass(classes);
  return c;
}

// "Object Class" = value: the entries whose layout is, or is based on, a layout so named (a
// class's name standing for its layout), as the store's classes are a layout's chain. The
// server is asked for those layouts' classes, one of which each such entry lists. nullopt
// when every layout is one.
std::optional<Compiled> ClassTerm(const LdapSchemaMap& map, std::string_view value,
                                  bool is_pattern) {
  std::string wanted = Trim(value);
  if (const LdapLayout* l = is_pattern ? nullptr : map.LayoutByClass(wanted))
    wanted = map.schema().layouts[l->layout].name;
  Compiled c;
  c.check.kind = Kind::kClasses;
  for (const store::LayoutDef& l : map.schema().layouts) {
    const bool based = std::ranges::any_of(l.ancestry, [&](const std::string& a) {
      return is_pattern ? WildcardMatch(wanted, a) : EqualsNoCase(wanted, a);
    });
    if (based) c.check.names.push_back(map.LayoutOf(l).object_class);
  }
  if (c.check.names.size() == map.schema().layouts.size()) return std::nullopt;
  if (c.check.names.empty()) return Never();
  c.test = AnyClass(c.check.names);
  return c;
}

// One term from tokens[*i] on; nullopt for a term every entry meets.
Result<std::optional<Compiled>> CompileTerm(const Context& ctx, const LdapSchemaMap& map,
                                            std::string_view base,
                                            const std::vector<FilterToken>& tokens, size_t* i) {
  const FilterToken& subject = tokens[*i];
  if (subject.token == KR_FTOK_RDN || subject.token == KR_FTOK_BASE_LAYOUT) {
    const bool by_pattern = tokens[*i + 1].token == KR_FTOK_FIELD;
    const std::string& pattern = by_pattern ? tokens[*i + 1].value : tokens[*i + 2].value;
    *i += by_pattern ? 2 : 3;
    if (OnlyStars(pattern)) return std::optional<Compiled>();
    if (subject.token == KR_FTOK_BASE_LAYOUT) return std::optional(LayoutTerm(map, pattern));
    return std::optional(RdnTerm(map, pattern, by_pattern));
  }
  const std::string& name = subject.value;
  ++*i;
  const bool has_value = tokens[*i].token == KR_FTOK_EQUALS;
  const FilterToken* value = has_value ? &tokens[*i + 1] : nullptr;
  if (has_value) *i += 2;
  // Every LDAP entry holds a field: its object classes.
  if (name == "*") return has_value ? std::optional(Never()) : std::optional<Compiled>();
  const bool is_class = EqualsNoCase(name, ldap::kObjectClassField);
  const LdapField* field = is_class ? nullptr : map.FieldByName(name);
  if (!is_class && !field) return std::optional(Never());
  const uint32_t syntax = field ? field->syntax : uint32_t{KR_SYN_CLASS_NAME};
  if (has_value && syntax != value->syntax &&
      !(IsTextSyntax(syntax) && IsTextSyntax(value->syntax))) {
    return std::optional(Never());
  }
  const bool is_pattern = has_value && IsTextSyntax(syntax) && syntax != KR_SYN_DIST_NAME &&
                          value->value.find('*') != std::string::npos;
  if (is_class) {
    if (!has_value) return std::optional<Compiled>();
    return ClassTerm(map, value->value, is_pattern);
  }
  Compiled c;
  c.check.attribute = field->attribute;
  c.check.syntax = syntax;
  if (!has_value) {
    c.check.kind = Kind::kPresent;
    c.test = {Test::Kind::kPresent, field->attribute, {}, {}};
  } else if (is_pattern) {
    c.check.kind = Kind::kPattern;
    c.check.pattern = value->value;
    c.check.exact = value->value.find('?') == std::string::npos;
    c.test = Like(field->attribute, value->value);
  } else if (syntax == KR_SYN_DIST_NAME) {
    auto dn = LdapDnOf(ctx, value->value, base);
    if (!dn.ok()) {
      if (dn.status().Is(KR_ERR_ILLEGAL_NAME)) return std::optional(Never());
      return dn.status();
    }
    auto client = ClientDnOf(*dn, base);
    if (!client.ok()) return std::optional(Never());
    c.check.kind = Kind::kValue;
    c.check.key = MatchKey(syntax, *client);
    c.test = Equals(field->attribute, std::move(*dn));
  } else {
    std::optional<std::string> text = LdapTextOf(syntax, value->value);
    if (!text) return std::optional(Never());
    c.check.kind = Kind::kValue;
    c.check.key = MatchKey(syntax, value->value);
    c.test = Equals(field->attribute, std::move(*text));
  }
  return std::optional(std::move(c));
}

bool ValueMatches(const LdapSearchFilter::Term& term, const ldap::LdapEntry& entry,
                  std::string_view base) {
  const ldap::LdapAttribute* attribute = entry.Find(term.attribute);
  if (!attribute) return false;
  for (const std::string& v : attribute->values) {
    std::string bytes;
    if (!ClientValueOf(term.syntax, v, base, &bytes)) continue;
    switch (term.kind) {
      case Kind::kPresent: return true;
      case Kind::kValue:
        if (MatchKey(term.syntax, bytes) == term.key) return true;
        break;
      case Kind::kPattern:
        if (WildcardMatch(term.pattern, bytes)) return true;
        break;
      default: return false;
    }
  }
  return false;
}

bool TermMatches(const LdapSearchFilter::Term& term, const ldap::LdapEntry& entry,
                 std::string_view leaf, std::string_view base_layout, std::string_view base) {
  switch (term.kind) {
    case Kind::kRdn: {
      if (WildcardMatch(term.pattern, leaf)) return true;
      if (!term.with_value) return false;
      const size_t eq = leaf.find('=');
      return eq != std::string_view::npos &&
             WildcardMatch(term.pattern, TrimView(leaf.substr(eq + 1)));
    }
    case Kind::kBaseLayouts:
      return std::ranges::any_of(
          term.names, [&](const std::string& n) { return EqualsNoCase(n, base_layout); });
    case Kind::kClasses: {
      const ldap::LdapAttribute* classes = entry.Find(ldap::kObjectClassAttribute);
      if (!classes) return false;
      for (const std::string& c : classes->values) {
        for (const std::string& n : term.names) {
          if (EqualsNoCase(n, TrimView(c))) return true;
        }
      }
      return false;
    }
    default: return ValueMatches(term, entry, base);
  }
}

}  // namespace

Result<LdapSearchFilter> LdapSearchFilter::Compile(const Context& ctx, const LdapSchemaMap& map,
                                                   std::string_view base,
                                                   const std::vector<FilterToken>& tokens) {
  LdapSearchFilter filter;
  ldap::FilterGroups server;
  if (tokens.size() <= 1) {
    filter.groups_.emplace_back();
    filter.text_ = std::string(ldap::kEveryEntry);
    return filter;
  }
  std::vector<Test> tests;
  std::vector<Term> checks;
  bool possible = true;
  size_t i = 0;
  while (i < tokens.size()) {
    KR_ASSIGN_OR_RETURN(std::optional<Compiled> term, CompileTerm(ctx, map, base, tokens, &i));
    if (term && term->never) possible = false;
    if (term && possible) {
      tests.push_back(std::move(term->test));
      checks.push_back(std::move(term->check));
    }
    const uint32_t op = tokens[i++].token;
    if (op == KR_FTOK_AND) continue;
    // A group holding a term that never matches is left out altogether.
    if (possible) {
      server.push_back(std::move(tests));
      filter.groups_.push_back(std::move(checks));
    }
    tests.clear();
    checks.clear();
    possible = true;
    if (op == KR_FTOK_END) break;
  }
  KR_ASSIGN_OR_RETURN(filter.text_, ldap::CompileFilter(server));
  for (const auto& group : filter.groups_) {
    for (const Term& t : group) filter.exact_ = filter.exact_ && t.exact;
  }
  // One group: the server has checked its exact terms, the client checks the rest. Several:
  // which group the server found true is not known, so the client checks every term.
  filter.check_all_ = !filter.exact_ && filter.groups_.size() > 1;
  for (const auto& group : filter.groups_) {
    for (const Term& t : group) {
      if (t.attribute.empty() || (t.exact && !filter.check_all_)) continue;
      if (std::ranges::none_of(filter.attributes_,
                               [&](const std::string& a) { return EqualsNoCase(a, t.attribute); }))
        filter.attributes_.push_back(t.attribute);
    }
  }
  return filter;
}

bool LdapSearchFilter::Matches(const ldap::LdapEntry& entry, std::string_view leaf,
                               std::string_view base_layout, std::string_view base) const {
  if (exact_) return true;
  for (const auto& group : groups_) {
    bool all = true;
    for (const Term& term : group) {
      if (term.exact && !check_all_) continue;
      if (!TermMatches(term, entry, leaf, base_layout, base)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace dircli
