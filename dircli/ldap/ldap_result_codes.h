// The client's result code for each LDAP result code, and the status a failed LDAP call becomes.
//
// Pure functions over one constant table; any thread may call them.
#pragma once

#include <string_view>

#include "dircli/include/kr_dircli.h"
#include "dircli/status.h"

namespace dircli::ldap {

// The client's code for an LDAP result code (a server's resultCode or one of libldap's own
// negative codes). LDAP_SUCCESS gives KR_OK; a code the table does not list KR_ERR_STORE_FAILURE.
KrResult ClientCodeOf(int ldap_code);

// Whether the code says the server is gone or never answered (server down, connect error,
// timeout), so the connection is of no further use and another server may be tried.
bool IsServerGone(int ldap_code);

// A failure status for ldap_code: "<what>: <LDAP's text for the code>", then ": <diagnostic>"
// when the server sent one. what names the operation and its target; neither it nor the
// diagnostic may hold a password (servers do not echo one). ldap_code must not be LDAP_SUCCESS.
Status LdapStatus(int ldap_code, std::string_view what, std::string_view diagnostic = {});

}  // namespace dircli::ldap
