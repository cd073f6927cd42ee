// Who the server takes a connection for (RFC 4532) and setting a password (RFC 3062), over libldap.
//
// Called on the thread that owns the connection. Passwords are sent and dropped, never kept,
// logged or put in a message.
#pragma once

#include <string>
#include <string_view>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/status.h"

namespace dircli::ldap {

// The authorization identity the server holds for conn ("dn:cn=...", "u:name"); empty for an
// anonymous connection.
Result<std::string> WhoAmI(LdapConnection& conn);

// Sets the password of the entry user_dn to new_password by the password modify extended
// operation. old_password, when given, is checked by the server first; one it refuses answers
// KR_ERR_ACCESS_DENIED ("the old password is wrong").
Status ModifyPassword(LdapConnection& conn, std::string_view user_dn,
                      const std::string_view* old_password, std::string_view new_password);

}  // namespace dircli::ldap
