// Schema changes on an LDAP server through its configuration tree (cn=config): descriptions added to and removed from one schema entry of the client's own.
//
// The client's definitions live in one child of "cn=schema,cn=config" named kSchemaEntryName
// (the server numbers it, "cn={4}riviz,..."), made on the first definition. Only a login the
// server lets write its configuration may change it; for any other the calls answer
// KR_ERR_NO_RIGHTS saying so. Called on the thread that owns the connection.
#pragma once

#include <string>
#include <string_view>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/status.h"

namespace dircli::ldap {

inline constexpr std::string_view kSchemaEntryName = "riviz";

enum class SchemaItem { kAttributeType, kObjectClass };

// Adds one description (WriteAttributeType / WriteObjectClass) to the client's schema entry,
// making the entry when there is none.
Status AddSchemaDescription(LdapConnection& conn, SchemaItem item, std::string_view description);

// Removes the description of oid from the client's schema entry; KR_ERR_NOT_REMOVABLE when
// that entry does not hold it (another schema of the server defines it).
Status RemoveSchemaDescription(LdapConnection& conn, SchemaItem item, std::string_view oid);

// Whether some entry at or below base matches filter (one entry asked for, no attributes).
Result<bool> AnyEntryMatches(LdapConnection& conn, std::string_view base, std::string_view filter);

// A new object identifier no one else makes: a UUID's arc ("2.25.<128 random bits>").
std::string NewObjectIdentifier();

}  // namespace dircli::ldap
