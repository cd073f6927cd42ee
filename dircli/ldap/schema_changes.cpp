// Descriptions added to and removed from the client's schema entry under cn=schema,cn=config.
//
// The entry is an olcSchemaConfig whose olcAttributeTypes and olcObjectClasses values are
// descriptions, each numbered by the server: "{0}( 2.25.... NAME 'badgeNo' ... )". A value is
// removed by its number alone ("{0}").
#include "dircli/ldap/schema_changes.h"

#include <random>

#include "dircli/include/ascii_text.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap/ldap_write.h"

namespace dircli::ldap {

namespace {

constexpr std::string_view kSchemaParent = "cn=schema,cn=config";

std::string_view AttributeOf(SchemaItem item) {
  return item == SchemaItem::kAttributeType ? "olcAttributeTypes" : "olcObjectClasses";
}

// A failure that says the login may not see or change the configuration tree becomes the
// refusal; others keep their own code.
Status Refusal(const Status& failed) {
  if (failed.Is(KR_ERR_NO_RIGHTS) || failed.Is(KR_ERR_ENTRY_NOT_FOUND)) {
    return Status::Error(
        KR_ERR_NO_RIGHTS,
        "the LDAP server does not let this login change its schema (" + failed.detail() + ")");
  }
  return failed;
}

// Whether a child's cn names the client's entry: "riviz", or "{n}riviz" as the server numbers it.
bool IsClientEntry(std::string_view cn) {
  if (!cn.empty() && cn.front() == '{') {
    size_t close = cn.find('}');
    if (close == std::string_view::npos) return false;
    cn.remove_prefix(close + 1);
  }
  return ascii::EqualsNoCase(cn, kSchemaEntryName);
}

// The client's schema entry, with the values of attribute; found is false when there is none.
struct ClientEntry {
  bool found = false;
  std::string dn;
  std::vector<std::string> values;
};

Result<ClientEntry> FindClientEntry(LdapConnection& conn, std::string_view attribute) {
  SearchRequest request;
  request.base = std::string(kSchemaParent);
  request.scope = LDAP_SCOPE_ONELEVEL;
  request.filter = "(cn=*" + std::string(kSchemaEntryName) + ")";
  request.attributes = {"cn", std::string(attribute)};
  Result<SearchAnswer> answer =
      SearchWhole(conn, request, "reading the LDAP server's schema entries");
  if (!answer.ok()) return Refusal(answer.status());
  ClientEntry out;
  for (const LdapEntry& e : answer->entries) {
    const LdapAttribute* cn = e.Find("cn");
    if (!cn || cn->values.empty() || !IsClientEntry(cn->values.front())) continue;
    out.found = true;
    out.dn = e.dn;
    if (const LdapAttribute* values = e.Find(attribute)) out.values = values->values;
    break;
  }
  return out;
}

// The OID a configuration value describes: the first word after its number and "(".
std::string_view OidOf(std::string_view value) {
  if (!value.empty() && value.front() == '{') {
    size_t close = value.find('}');
    value.remove_prefix(close == std::string_view::npos ? value.size() : close + 1);
  }
  value = ascii::Trim(value);
  if (value.empty() || value.front() != '(') return {};
  value = ascii::Trim(value.substr(1));
  return value.substr(0, value.find_first_of(" \t\n)"));
}

}  // namespace

Status AddSchemaDescription(LdapConnection& conn, SchemaItem item, std::string_view description) {
  const std::string attribute(AttributeOf(item));
  KR_ASSIGN_OR_RETURN(ClientEntry entry, FindClientEntry(conn, attribute));
  if (entry.found) {
    return Refusal(
        ModifyEntry(conn, entry.dn, {{Change::Op::kAdd, attribute, {std::string(description)}}}));
  }
  const std::string dn = "cn=" + std::string(kSchemaEntryName) + "," + std::string(kSchemaParent);
  return Refusal(AddEntry(conn, dn,
                          {{Change::Op::kAdd, "objectClass", {"olcSchemaConfig"}},
                           {Change::Op::kAdd, "cn", {std::string(kSchemaEntryName)}},
                           {Change::Op::kAdd, attribute, {std::string(description)}}}));
}

Status RemoveSchemaDescription(LdapConnection& conn, SchemaItem item, std::string_view oid) {
  const std::string attribute(AttributeOf(item));
  KR_ASSIGN_OR_RETURN(ClientEntry entry, FindClientEntry(conn, attribute));
  for (const std::string& value : entry.values) {
    if (OidOf(value) != oid) continue;
    std::string number = value.substr(0, value.find('}') + 1);
    return Refusal(ModifyEntry(conn, entry.dn, {{Change::Op::kDelete, attribute, {number}}}));
  }
  return Status::Error(KR_ERR_NOT_REMOVABLE,
                       "the client's schema entry on the LDAP server does "
                       "not hold the definition " +
                           std::string(oid));
}

Result<bool> AnyEntryMatches(LdapConnection& conn, std::string_view base, std::string_view filter) {
  SearchRequest request;
  request.base = std::string(base);
  request.scope = LDAP_SCOPE_SUBTREE;
  request.filter = std::string(filter);
  request.attributes = {std::string(kNoAttributes)};
  request.size_limit = 1;
  bool cut = false;
  KR_ASSIGN_OR_RETURN(uint32_t count, CountWhole(conn, request,
                                                 "looking for entries that use a "
                                                 "definition",
                                                 &cut));
  return count > 0 || cut;
}

std::string NewObjectIdentifier() {
  std::random_device random;
  // 128 bits as four words, most significant first, written in decimal by long division.
  uint32_t words[4];
  for (uint32_t& w : words) w = random();
  std::string digits;
  while (words[0] || words[1] || words[2] || words[3]) {
    uint64_t rest = 0;
    for (uint32_t& w : words) {
      uint64_t value = (rest << 32) | w;
      w = static_cast<uint32_t>(value / 10);
      rest = value % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + rest));
  }
  return "2.25." + (digits.empty() ? std::string("0") : digits);
}

}  // namespace dircli::ldap
