// The tree's names, fields and layouts of LDIF's names, types and classes: through the table on a store's tree, one for one under the base entry on an LDAP tree.
#include "tools/ktr/tree_names.h"

#include "dircli/include/ascii_text.h"

namespace ktr {

// Picks between two ways of mapping by whether the base is empty: whole names and the mapping
// tables for an empty one, conversions relative to the base for the rest. The functions that take
// a schema read the base from it, while the others get it as an argument, so import and export
// agree only when both use the same base. No state is kept between calls.
bool TreeDnOf(std::string_view base, std::string_view ldap_dn, std::string* tree_dn,
              std::string* why) {
  return base.empty() ? ldap::StoreDnOf(ldap_dn, tree_dn, why)
                      : ldap::StoreDnUnder(ldap_dn, base, tree_dn, why);
}

bool LdapDnOfTree(std::string_view base, std::string_view tree_dn, std::string* ldap_dn,
                  std::string* why) {
  return base.empty() ? ldap::LdapDnOf(tree_dn, ldap_dn, why)
                      : ldap::LdapDnUnder(tree_dn, base, ldap_dn, why);
}

bool TreeRdnOf(std::string_view base, const std::vector<ldap::LdapAva>& rdn, std::string* tree_rdn,
               std::string* why) {
  return ldap::StoreRdnOf(rdn, tree_rdn, why,
                          base.empty() ? ldap::NamingTypes::kTable : ldap::NamingTypes::kOwnNames);
}

// With a base of 2 relative names and a name of 5, own is 3: the last 2 are compared by key and 3
// is returned on a match. The base entry itself gives 0, as does a name outside the base or a base
// that does not parse.
size_t RdnsBelowBase(std::string_view base, const std::vector<std::vector<ldap::LdapAva>>& rdns) {
  if (base.empty()) return rdns.size();
  std::vector<std::vector<ldap::LdapAva>> base_rdns;
  std::string why;
  // The size test also keeps the unsigned subtraction below from wrapping.
  if (!ldap::ParseLdapDn(base, &base_rdns, &why) || base_rdns.size() > rdns.size()) return 0;
  const size_t own = rdns.size() - base_rdns.size();
  std::vector<std::vector<ldap::LdapAva>> tail(rdns.begin() + static_cast<ptrdiff_t>(own),
                                                rdns.end());
  return ldap::LdapDnKey(tail) == ldap::LdapDnKey(base_rdns) ? own : 0;
}

const admin::FieldType* FieldOfAttribute(const admin::Schema& schema, std::string_view attribute) {
  if (!schema.ldap_base().empty()) return schema.FindField(ldap::FieldNameOf(attribute));
  const ldap::AttributeMapping* m = ldap::FindAttribute(attribute);
  return m ? schema.FindField(m->field) : nullptr;
}

const admin::Layout* LayoutOfClass(const admin::Schema& schema, std::string_view object_class) {
  object_class = ascii::Trim(object_class);
  if (!schema.ldap_base().empty()) return schema.FindLayout(ldap::LayoutNameOf(object_class));
  const ldap::ClassMapping* c = ldap::FindClass(object_class);
  // A class can be in the table without a layout; it gives null just as an unknown class does.
  return c && !c->layout.empty() ? schema.FindLayout(c->layout) : nullptr;
}

std::string_view AttributeOfField(std::string_view base, std::string_view field) {
  if (!base.empty()) return ldap::AttributeNameOf(field);
  const ldap::AttributeMapping* m = ldap::AttributeWrittenFor(field);
  return m ? m->ldap : std::string_view();
}

std::string_view ClassOfLayout(std::string_view base, std::string_view layout) {
  if (!base.empty()) return ldap::ClassNameOf(layout);
  const ldap::ClassMapping* c = ldap::ClassWrittenFor(layout);
  return c ? c->ldap : std::string_view();
}

}  // namespace ktr
