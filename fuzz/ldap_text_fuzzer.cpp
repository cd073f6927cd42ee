// Fuzz target: texts an LDAP server sends, parsed: schema descriptions of its subschema entry and LDAP names.
//
// Input: one text, given to the attribute type and object class parsers and to the LDAP name
// parser. A description that parses is written and parsed again, which must give the same
// text; a name that parses, its values escaped and written again, must parse to the same
// relative names, and its key must be that of the rewritten name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap/subschema.h"
#include "fuzz/require.h"

namespace {

using riviz_fuzz::Require;
namespace ldap = dircli::ldap;

void CheckDescriptions(std::string_view text) {
  if (auto at = ldap::ParseAttributeType(text); at.ok()) {
    const std::string written = ldap::WriteAttributeType(*at);
    auto again = ldap::ParseAttributeType(written);
    Require(again.ok());
    Require(ldap::WriteAttributeType(*again) == written);
  } else {
    Require(at.status().code() == KR_ERR_SYNTAX_VIOLATION && !at.status().detail().empty());
  }
  if (auto oc = ldap::ParseObjectClass(text); oc.ok()) {
    const std::string written = ldap::WriteObjectClass(*oc);
    auto again = ldap::ParseObjectClass(written);
    Require(again.ok());
    Require(ldap::WriteObjectClass(*again) == written);
  }
}

// Whether a parsed value can be written back: the writer keeps types as they are, so only
// values whose own bytes the escaping covers (no zero byte) are rewritten here.
bool Rewritable(const std::vector<std::vector<ldap::LdapAva>>& rdns) {
  for (const auto& rdn : rdns) {
    for (const ldap::LdapAva& ava : rdn) {
      if (ava.value.find('\0') != std::string::npos) return false;
    }
  }
  return true;
}

void CheckName(std::string_view text) {
  std::vector<std::vector<ldap::LdapAva>> rdns;
  std::string why;
  if (!ldap::ParseLdapDn(text, &rdns, &why)) {
    Require(!why.empty());
    return;
  }
  if (!Rewritable(rdns)) return;
  std::string rewritten;
  for (const auto& rdn : rdns) {
    if (!rewritten.empty()) rewritten += ',';
    for (size_t i = 0; i < rdn.size(); ++i) {
      if (i) rewritten += '+';
      rewritten += rdn[i].type + "=" + ldap::EscapeDnValue(rdn[i].value);
    }
  }
  std::vector<std::vector<ldap::LdapAva>> again;
  Require(ldap::ParseLdapDn(rewritten, &again, &why));
  Require(again.size() == rdns.size());
  for (size_t k = 0; k < rdns.size(); ++k) {
    Require(again[k].size() == rdns[k].size());
    for (size_t i = 0; i < rdns[k].size(); ++i) {
      Require(again[k][i].type == rdns[k][i].type);
      Require(again[k][i].value == rdns[k][i].value);
    }
  }
  Require(ldap::LdapDnKey(rdns) == ldap::LdapDnKey(again));
  // A name the client's dotted form can hold goes there and back to the same key.
  std::string dotted, back;
  if (ldap::StoreDnOf(rdns, &dotted, &why, ldap::NamingTypes::kOwnNames)) {
    Require(ldap::LdapDnOf(dotted, &back, &why, ldap::NamingTypes::kOwnNames));
    Require(ldap::LdapDnKey(back) == ldap::LdapDnKey(rdns));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckDescriptions(text);
  CheckName(text);
  return 0;
}
