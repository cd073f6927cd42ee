// The mapping between LDAP and the tree: object classes to layouts, attribute types to field types, LDAP names to distinguished names, and values per syntax.
//
// Constant tables and pure functions; any thread. The tables are in ldap_mapping.cpp, where each
// row says what it maps and why; every layout and field type they name is one of the base
// schema's. Failures come back as false with a one-line reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ktr {

// One LDAP object class. layout: the layout its entries take on import ("" for a class that
// alone never makes an entry, such as "top"). written_for: the layout this class is written
// for on export ("" when another class stands for that layout).
struct ClassMapping {
  std::string_view ldap;
  std::string_view layout;
  std::string_view written_for;
};

// One LDAP attribute type and the field type its values go to. The first row that names a
// field type is the attribute written for that field on export.
struct AttributeMapping {
  std::string_view ldap;
  std::string_view field;
};

// Lookups without regard to case; null when there is none.
const ClassMapping* FindClass(std::string_view ldap);
const ClassMapping* ClassWrittenFor(std::string_view layout);
const AttributeMapping* FindAttribute(std::string_view ldap);
const AttributeMapping* AttributeWrittenFor(std::string_view field);

// The layout a missing ancestor named by this LDAP attribute type is created with ("dc" gives
// the domain layout, "o" "Organization", ...); empty when such an ancestor cannot be made.
std::string_view AncestorLayout(std::string_view ldap_type);

inline constexpr std::string_view kObjectClassAttribute = "objectClass";
inline constexpr std::string_view kObjectClassField = "Object Class";
// Passwords are never imported from a file: a value in the clear would pass through files and
// logs, and a hashed one is of a scheme the store does not verify. They are counted and skipped.
inline constexpr std::string_view kPasswordAttribute = "userPassword";

// One attribute-value pair of an LDAP relative name, unescaped.
struct LdapAva {
  std::string type;
  std::string value;
};

// Parses an LDAP name ("cn=Pat,ou=Unit,dc=example,dc=com", with RFC 4514 escapes and blanks
// around separators tolerated) into relative names, leaf first, each a list of pairs (more
// than one for a multi-valued name). False for a malformed name.
bool ParseLdapDn(std::string_view dn, std::vector<std::vector<LdapAva>>* out, std::string* why);

// A key that is equal for two LDAP names of the same entry (types and values without regard to
// case); empty for a malformed name.
std::string LdapDnKey(std::string_view dn);
// The same of a name ParseLdapDn has parsed (empty for no relative names).
std::string LdapDnKey(const std::vector<std::vector<LdapAva>>& rdns);
// The key of the parent's name; "" for a top entry or a malformed name.
std::string ParentKey(const std::string& key);

// "cn=Pat,ou=Unit,dc=example,dc=com" to "CN=Pat.OU=Unit.DC=example.DC=com". False, with the
// reason, for a name the store cannot hold: an unmapped naming type, a multi-valued or empty
// relative name, a value in BER form, or a "." "\" or "=" in a value, or blanks at its ends.
bool StoreDnOf(std::string_view ldap_dn, std::string* store_dn, std::string* why);
bool StoreDnOf(const std::vector<std::vector<LdapAva>>& rdns, std::string* store_dn,
               std::string* why);
// The store relative name of one LDAP relative name, by the same rules.
bool StoreRdnOf(const std::vector<LdapAva>& rdn, std::string* store_rdn, std::string* why);
// The reverse: "CN=Pat.OU=Unit" to "cn=Pat,ou=Unit", escaped. False for a naming field without
// an LDAP attribute type.
bool LdapDnOf(std::string_view store_dn, std::string* ldap_dn, std::string* why);

// An LDAP value (the bytes after decoding) to the canonical bytes of a store value of this
// syntax. Distinguished names are mapped as entry names are.
bool StoreValueOf(uint32_t syntax, std::string_view ldap_value, std::string* bytes,
                  std::string* why);
// A value record of this syntax (laid out as kr_dircli.h says) to its LDAP text.
bool LdapValueOf(uint32_t syntax, const void* record, std::string* value, std::string* why);

}  // namespace ktr
