// How LDIF's names, attribute types and object classes become a tree's and back, for import and export alike.
//
// On a store's tree they map through the one table (dircli/ldap/ldap_mapping.h): a name keeps
// every relative name ("dc=example,dc=com" is "DC=example.DC=com"), and only the table's types
// and classes have fields and layouts. On an LDAP tree the root "[Root]" is the tree's base
// entry (base below, admin::Schema::ldap_base or admin::TreeConfig::ldap_base): names count from
// it, a name outside it is none of the tree's, and every type and class is a field or layout
// one for one. base is empty for a store's tree. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/admin.h"

namespace ktr {

namespace admin = dircli::admin;
namespace ldap = dircli::ldap;

// The tree's name of an LDAP name; false with the reason when the tree cannot hold it.
bool TreeDnOf(std::string_view base, std::string_view ldap_dn, std::string* tree_dn,
              std::string* why);
// The LDAP name of a tree's name.
bool LdapDnOfTree(std::string_view base, std::string_view tree_dn, std::string* ldap_dn,
                  std::string* why);
// The tree's relative name of one LDAP relative name.
bool TreeRdnOf(std::string_view base, const std::vector<ldap::LdapAva>& rdn, std::string* tree_rdn,
               std::string* why);
// How many leading relative names of a parsed LDAP name lie below base; all of them on a
// store's tree, none for a name outside base.
size_t RdnsBelowBase(std::string_view base, const std::vector<std::vector<ldap::LdapAva>>& rdns);

// The field an attribute type (without options) goes to, and the layout an entry of an object
// class takes; null when the tree has none.
const admin::FieldType* FieldOfAttribute(const admin::Schema& schema, std::string_view attribute);
const admin::Layout* LayoutOfClass(const admin::Schema& schema, std::string_view object_class);
// The way back: the attribute type written for a field, the object class for a layout; empty
// when LDIF has none.
std::string_view AttributeOfField(std::string_view base, std::string_view field);
std::string_view ClassOfLayout(std::string_view base, std::string_view layout);

// What the value conversions of the mapping take as base (ldap::StoreValueOf, LdapValueOf):
// null on a store's tree. Views base, which must outlive it.
class ValueBase {
 public:
  explicit ValueBase(std::string_view base) : base_(base) {}
  const std::string_view* get() const { return base_.empty() ? nullptr : &base_; }

 private:
  std::string_view base_;
};

}  // namespace ktr
