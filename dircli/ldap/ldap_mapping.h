// The one mapping between LDAP and the tree: object classes to layouts, attribute types to field types, LDAP names to dotted names, and values per syntax.
//
// Constant tables and pure functions; any thread. The tables are in ldap_mapping.cpp, where each
// row says what it maps and why; every layout and field type they name is one of the base
// schema's. Both the LDAP backend and ktr's import and export use it: the tools through
// dircli/admin.h, which includes this header, so it stands alone (standard headers and the
// client's public ones) and what it declares is exported from libdircli32.so. Failures come
// back as false with a one-line reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(KR_DIRCLI_BUILDING)
#define KR_LDAP_MAPPING_API __attribute__((visibility("default")))
#else
#define KR_LDAP_MAPPING_API
#endif

namespace dircli::ldap {

// One LDAP object class. layout: the layout its entries take on import ("" for a class that
// alone never makes an entry, such as "top"). written_for: the layout this class is written
// for on export, and the layout it is on an LDAP tree ("" when another class stands for that
// layout; on an LDAP tree such a class is a layout of its own under its LDAP name).
struct ClassMapping {
  std::string_view ldap;
  std::string_view layout;
  std::string_view written_for;
};

// One LDAP attribute type and the field type its values go to. The first row that names a
// field type is the attribute written for that field on export, and the one that is that
// field on an LDAP tree.
struct AttributeMapping {
  std::string_view ldap;
  std::string_view field;
};

// Lookups without regard to case; null when there is none.
KR_LDAP_MAPPING_API const ClassMapping* FindClass(std::string_view ldap);
KR_LDAP_MAPPING_API const ClassMapping* ClassWrittenFor(std::string_view layout);
KR_LDAP_MAPPING_API const AttributeMapping* FindAttribute(std::string_view ldap);
KR_LDAP_MAPPING_API const AttributeMapping* AttributeWrittenFor(std::string_view field);

// The names of an LDAP tree, one for one: an attribute type or class is the field or layout the
// table writes it for, else its own LDAP name; and back. "objectClass" is kObjectClassField.
KR_LDAP_MAPPING_API std::string_view FieldNameOf(std::string_view attribute);
KR_LDAP_MAPPING_API std::string_view AttributeNameOf(std::string_view field);
KR_LDAP_MAPPING_API std::string_view LayoutNameOf(std::string_view object_class);
KR_LDAP_MAPPING_API std::string_view ClassNameOf(std::string_view layout);

// The layout a missing ancestor named by this LDAP attribute type is created with ("dc" gives
// the domain layout, "o" "Organization", ...); empty when such an ancestor cannot be made.
KR_LDAP_MAPPING_API std::string_view AncestorLayout(std::string_view ldap_type);

inline constexpr std::string_view kObjectClassAttribute = "objectClass";
inline constexpr std::string_view kObjectClassField = "Object Class";
// Passwords are never imported from a file: a value in the clear would pass through files and
// logs, and a hashed one is of a scheme the store does not verify. They are counted and skipped.
inline constexpr std::string_view kPasswordAttribute = "userPassword";

// Whether text may be an attribute type in an LDAP name: letters, digits and "-", or a numeric
// object identifier when it starts with a digit.
KR_LDAP_MAPPING_API bool IsAttributeType(std::string_view text);

// One attribute-value pair of an LDAP relative name, unescaped.
struct LdapAva {
  std::string type;
  std::string value;
};

// Parses an LDAP name ("cn=Pat,ou=Unit,dc=example,dc=com", with RFC 4514 escapes and blanks
// around separators tolerated) into relative names, leaf first, each a list of pairs (more
// than one for a multi-valued name). False for a malformed name.
KR_LDAP_MAPPING_API bool ParseLdapDn(std::string_view dn, std::vector<std::vector<LdapAva>>* out,
                                     std::string* why);

// A value escaped for an LDAP name as RFC 4514 asks: '"' '+' ',' ';' '<' '>' '=' and '\'
// anywhere, '#' or a blank first, a blank last, and control characters in hex ("\0A").
KR_LDAP_MAPPING_API std::string EscapeDnValue(std::string_view value);

// A key that is equal for two LDAP names of the same entry (types and values without regard to
// case); empty for a malformed name.
KR_LDAP_MAPPING_API std::string LdapDnKey(std::string_view dn);
// The same of a name ParseLdapDn has parsed (empty for no relative names).
KR_LDAP_MAPPING_API std::string LdapDnKey(const std::vector<std::vector<LdapAva>>& rdns);
// The key of the parent's name; "" for a top entry or a malformed name.
KR_LDAP_MAPPING_API std::string ParentKey(const std::string& key);

// Which naming types a dotted name may have. kTable: only those the table maps (a store tree
// holds no other); kOwnNames: on an LDAP tree, also the server's own, under their LDAP names.
enum class NamingTypes { kTable, kOwnNames };

// "cn=Pat,ou=Unit,dc=example,dc=com" to "CN=Pat.OU=Unit.DC=example.DC=com". False, with the
// reason, for a name a dotted name cannot hold: an unmapped naming type (kTable), a
// multi-valued or empty relative name, a value in BER form, or a "." "\" or "=" in a value, or
// blanks at its ends.
KR_LDAP_MAPPING_API bool StoreDnOf(std::string_view ldap_dn, std::string* store_dn,
                                   std::string* why);
KR_LDAP_MAPPING_API bool StoreDnOf(const std::vector<std::vector<LdapAva>>& rdns,
                                   std::string* store_dn, std::string* why,
                                   NamingTypes types = NamingTypes::kTable);
// The dotted relative name of one LDAP relative name, by the same rules.
KR_LDAP_MAPPING_API bool StoreRdnOf(const std::vector<LdapAva>& rdn, std::string* store_rdn,
                                    std::string* why, NamingTypes types = NamingTypes::kTable);
// The reverse: "CN=Pat.OU=Unit" to "cn=Pat,ou=Unit", escaped. False for a naming field without
// an LDAP attribute type (kOwnNames: one that is no attribute type itself).
KR_LDAP_MAPPING_API bool LdapDnOf(std::string_view store_dn, std::string* ldap_dn, std::string* why,
                                  NamingTypes types = NamingTypes::kTable);

// The same for an LDAP tree whose root "[Root]" is the entry base: an LDAP name at or below base
// to the dotted name counted from the root (kOwnNames), and back. A name outside base is refused.
KR_LDAP_MAPPING_API bool StoreDnUnder(std::string_view ldap_dn, std::string_view base,
                                      std::string* store_dn, std::string* why);
KR_LDAP_MAPPING_API bool LdapDnUnder(std::string_view store_dn, std::string_view base,
                                     std::string* ldap_dn, std::string* why);

// Makes the canonical bytes of a value record of a syntax (the client's value codec, which this
// layer does not see); false with the reason for a record that is not one.
using RecordEncoder = bool (*)(uint32_t syntax, const void* record, std::string* bytes,
                               std::string* why);

// An LDAP value (the bytes after decoding) to the canonical bytes of a store value of this
// syntax. Distinguished names are mapped as entry names are: StoreDnOf, or with base (an LDAP
// tree's base entry) StoreDnUnder.
KR_LDAP_MAPPING_API bool StoreValueOf(uint32_t syntax, std::string_view ldap_value,
                                      RecordEncoder encode, std::string* bytes, std::string* why,
                                      const std::string_view* base = nullptr);
// What the LDAP form of a value record of this syntax cannot hold, said after "holds" ("a bare
// address; an address of type 2 cannot be kept"); empty when it holds the whole record, that
// is when StoreValueOf gives the record back from LdapValueOf's text.
KR_LDAP_MAPPING_API std::string LostInLdap(uint32_t syntax, const void* record);
// A value record of this syntax (laid out as kr_dircli.h says) to its LDAP text; names by
// LdapDnOf, or with base LdapDnUnder. A record LostInLdap finds loss in is refused.
KR_LDAP_MAPPING_API bool LdapValueOf(uint32_t syntax, const void* record, std::string* value,
                                     std::string* why, const std::string_view* base = nullptr);

}  // namespace dircli::ldap
