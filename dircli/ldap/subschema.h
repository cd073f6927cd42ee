// RFC 4512 schema descriptions: the attribute types, object classes and syntaxes a server's subschema entry publishes.
//
// Pure parsing (ParseAttributeType, ParseObjectClass, ...) on any thread; ReadSubschema runs
// on the thread that owns the connection. Names are kept as the server writes them and looked
// up without regard to case. Extensions ("X-...") are kept as written, for their readers to
// interpret; the parser gives them no meaning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/status.h"

namespace dircli::ldap {

// An extension of a description: "X-ORIGIN 'RFC 4519'" is {"X-ORIGIN", {"RFC 4519"}}.
struct Extension {
  std::string name;
  std::vector<std::string> values;
};

// The values of the extension name (without regard to case) among extensions; null for none.
const std::vector<std::string>* FindExtension(const std::vector<Extension>& extensions,
                                              std::string_view name);

struct AttributeTypeDescription {
  std::string oid;
  std::vector<std::string> names;  // NAME, one or several; may be empty
  std::string description;
  std::string sup;          // SUP: the attribute type it derives from (a name or an OID)
  std::string equality;     // EQUALITY matching rule
  std::string ordering;     // ORDERING
  std::string substr;       // SUBSTR
  std::string syntax;       // SYNTAX's OID, without its bound
  uint32_t syntax_len = 0;  // SYNTAX's bound "{n}"; 0 when none
  bool obsolete = false;
  bool single_value = false;
  bool collective = false;
  bool no_user_modification = false;
  // USAGE: userApplications (the default), directoryOperation, distributedOperation,
  // dSAOperation. The last three are operational.
  enum class Usage { kUser, kDirectory, kDistributed, kDsa } usage = Usage::kUser;
  std::vector<Extension> extensions;

  bool operational() const { return usage != Usage::kUser; }
  // The first name, else the OID.
  const std::string& name() const { return names.empty() ? oid : names.front(); }
};

struct ObjectClassDescription {
  enum class Kind { kStructural, kAuxiliary, kAbstract };
  std::string oid;
  std::vector<std::string> names;
  std::string description;
  std::vector<std::string> sup;   // SUP: one or several superclasses
  Kind kind = Kind::kStructural;  // STRUCTURAL is the default
  bool obsolete = false;
  std::vector<std::string> must;
  std::vector<std::string> may;
  std::vector<Extension> extensions;

  const std::string& name() const { return names.empty() ? oid : names.front(); }
};

struct SyntaxDescription {
  std::string oid;
  std::string description;
};

// One description each; KR_ERR_SYNTAX_VIOLATION naming what is wrong for a malformed one.
Result<AttributeTypeDescription> ParseAttributeType(std::string_view text);
Result<ObjectClassDescription> ParseObjectClass(std::string_view text);
Result<SyntaxDescription> ParseSyntax(std::string_view text);

// The description text of a record, as servers take it in a schema change: what the parsers
// read back to the same record (names, OIDs and rule names are written as they are and must
// be valid ones; quoted texts are escaped).
std::string WriteAttributeType(const AttributeTypeDescription& at);
std::string WriteObjectClass(const ObjectClassDescription& oc);

// A subschema entry's descriptions. A description the parser refuses is left out and counted,
// so one odd line of a server does not hide its whole schema.
struct Subschema {
  std::string dn;                // the subschema subentry's name
  std::string modify_timestamp;  // its modifyTimestamp (or createTimestamp); may be empty
  std::vector<AttributeTypeDescription> attribute_types;
  std::vector<ObjectClassDescription> object_classes;
  std::vector<SyntaxDescription> syntaxes;
  size_t refused = 0;
};

// Adds the parsed values of one attribute of a subschema entry (attributeTypes, objectClasses
// or ldapSyntaxes, by its name without regard to case; others are passed over).
void AddDescriptions(std::string_view attribute, const std::vector<std::string>& values,
                     Subschema* out);

// The name of the subschema subentry that governs base (its subschemaSubentry, else the root
// DSE's): one base-scope read.
Result<std::string> FindSubschemaEntry(LdapConnection& conn, std::string_view base);
// The subentry's modifyTimestamp alone: the cheap read that tells whether the schema changed.
Result<std::string> ReadSubschemaStamp(LdapConnection& conn, std::string_view subentry);
// The subentry's descriptions and stamp.
Result<Subschema> ReadSubschema(LdapConnection& conn, std::string_view subentry);

}  // namespace dircli::ldap
