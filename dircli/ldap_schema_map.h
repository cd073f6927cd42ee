// LdapSchemaMap: an LDAP server's schema as the client's layouts and field types, with the LDAP name behind each.
//
// Built from the server's subschema entry (ldap/subschema.h) through the one LDAP mapping table
// (ldap/ldap_mapping.h). The rules:
//  - An attribute type or object class that the table writes for one of the client's names
//    takes that name ("sn" is "Surname", "inetOrgPerson" is "User", "top" is "Top"); any other
//    is a field type or layout of its own under its first LDAP name ("uniqueMember",
//    "posixAccount"). "objectClass" is the field "Object Class".
//  - Field syntaxes come from the attribute's SYNTAX OID (its own, else the nearest SUP's):
//    LdapSyntaxOf has the table. SINGLE-VALUE makes the field single-valued; a SYNTAX bound
//    "{n}" is its upper limit. Operational and NO-USER-MODIFICATION types are left out: no
//    client writes them and no entry read asks for them by name.
//  - A layout's base list is its SUP classes, its mandatory and optional lists its own MUST and
//    MAY; what it inherits is compiled as the store compiles its schema (store::Schema). The
//    containment and naming lists are empty: LDAP servers leave both open, so any container
//    may hold an entry and any allowed field may name it.
//  - Structural classes are creatable; auxiliary and abstract ones are not. A class that
//    takes a name of the store's base schema is a container when that base layout is one; any
//    other structural class is a container; auxiliary and abstract ones are not.
//  - Every definition is not removable except those this client defined (DefineLayout and
//    DefineFieldType), which carry marks of their own in the server's schema (kClient*Mark):
//    those keep the client's name, syntax, flags and lists as they were defined.
//  - userPassword is no field: passwords change through the password calls alone, and no
//    read shows their hashes.
//
// Immutable once built and shared by every thread through a shared_ptr. LdapSchemaOf keeps one
// map per server (every tree and login on a server sees its one schema), and checks the
// subentry's modifyTimestamp at most once every kLdapSchemaRecheckSeconds. Some servers leave
// that stamp as it is when their schema changes (slapd, changed through cn=config), so the
// whole entry is read again at most every kLdapSchemaRereadSeconds too; a change made through
// this client drops the map at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/context.h"
#include "dircli/ldap/subschema.h"
#include "dircli/status.h"
#include "dircli/store/schema.h"

namespace dircli {

// What one field type is in LDAP.
struct LdapField {
  std::string attribute;           // the attribute type's first name, as the server writes it
  std::vector<std::string> names;  // every name of it
  std::string oid;
  std::string syntax_oid;  // its SYNTAX (or the nearest SUP's), without the bound
  uint32_t syntax = 0;     // KR_SYN_*
  bool single_valued = false;
  uint32_t upper = 0;         // the SYNTAX bound; 0 for none
  bool defined_here = false;  // defined by this client (DefineFieldType)
  size_t field_type = 0;      // index into LdapSchemaMap::schema().field_types
};

// What one layout is in LDAP.
struct LdapLayout {
  std::string object_class;  // the class's first name, as the server writes it
  std::vector<std::string> names;
  std::string oid;
  ldap::ObjectClassDescription::Kind kind = ldap::ObjectClassDescription::Kind::kStructural;
  bool defined_here = false;
  size_t layout = 0;  // index into LdapSchemaMap::schema().layouts
};

// The syntax of the client's values that an LDAP syntax OID maps to, with the attribute's
// equality rule (a Directory or IA5 String matched exactly is a case-exact string);
// KR_SYN_OCTET_STRING for an OID the table does not know (the server's bytes, as they are).
uint32_t LdapSyntaxOf(std::string_view syntax_oid, std::string_view equality = {});

// How a client syntax is written as an LDAP attribute type (DefineFieldType): its syntax OID
// and matching rules. Null when there is no LDAP form for its values.
struct LdapSyntaxForm {
  uint32_t syntax;
  std::string_view oid;
  std::string_view equality;
  std::string_view ordering;  // may be empty
  std::string_view substr;    // may be empty
};
const LdapSyntaxForm* LdapSyntaxFor(uint32_t syntax);

// The marks of a definition this client made, kept as extensions of its description in the
// server's schema: the client's name, syntax and flags, and a layout's containment and naming
// lists, none of which an LDAP description can say.
inline constexpr std::string_view kClientNameMark = "X-RIVIZ-NAME";
inline constexpr std::string_view kClientSyntaxMark = "X-RIVIZ-SYNTAX";
inline constexpr std::string_view kClientFlagsMark = "X-RIVIZ-FLAGS";
inline constexpr std::string_view kClientContainmentMark = "X-RIVIZ-CONTAINMENT";
inline constexpr std::string_view kClientNamingMark = "X-RIVIZ-NAMING";

class LdapSchemaMap {
 public:
  // The map of a server's parsed subschema.
  static std::shared_ptr<const LdapSchemaMap> Build(const ldap::Subschema& subschema);

  // The layouts and field types as the store's schema reads format them.
  const store::Schema& schema() const { return schema_; }

  // Lookups without regard to case; null when there is none. By the client's name, or by any
  // of the LDAP names or the OID.
  const LdapField* FieldByName(std::string_view field) const;
  const LdapField* FieldByAttribute(std::string_view attribute) const;
  const LdapLayout* LayoutByName(std::string_view layout) const;
  const LdapLayout* LayoutByClass(std::string_view object_class) const;

  const std::vector<LdapField>& fields() const { return fields_; }
  const std::vector<LdapLayout>& layouts() const { return layouts_; }
  // The LDAP side of a schema definition of schema().
  const LdapField& FieldOf(const store::FieldTypeDef& def) const;
  const LdapLayout& LayoutOf(const store::LayoutDef& def) const;

  // The layout of an entry with these objectClass values: the most derived structural class
  // among them (the one furthest down its chain of SUP classes); else the most derived of the
  // others. Null when the map knows none of them.
  const LdapLayout* LayoutOfClasses(const std::vector<std::string_view>& classes) const;

  const std::string& subentry() const { return subentry_; }
  const std::string& stamp() const { return stamp_; }

 private:
  store::Schema schema_;
  std::vector<LdapField> fields_;    // in the order of schema_.field_types
  std::vector<LdapLayout> layouts_;  // in the order of schema_.layouts
  store::NoCaseMap<size_t> field_by_attribute_;
  store::NoCaseMap<size_t> layout_by_class_;
  std::string subentry_;
  std::string stamp_;
};

inline constexpr uint32_t kLdapSchemaRecheckSeconds = 2;
inline constexpr uint32_t kLdapSchemaRereadSeconds = 30;

// The server's schema of the context's tree as mapped (see above). Reads through the context's
// pooled connection: the first call per server reads the subschema entry, later ones reuse it
// and read only its stamp once the recheck time has passed.
Result<std::shared_ptr<const LdapSchemaMap>> LdapSchemaOf(Context& ctx);

// Drops the kept maps of the context's tree's servers, so the next LdapSchemaOf reads the
// schema again.
void ForgetLdapSchema(const Context& ctx);

}  // namespace dircli
