// The client side's door to LDAP: the context's pooled connection, and failed LDAP calls as client statuses.
//
// Called on the context's own thread (the connection is that thread's, ldap/ldap_pool.h).
#pragma once

#include <string_view>

#include "dircli/context.h"
#include "dircli/ldap/ldap_connection.h"
#include "dircli/status.h"

namespace dircli {

// How to reach and bind to an LDAP tree's servers, from its configuration: the password is
// read from the tree's owner-only password file at each bind.
ldap::ServerConfig ServerConfigOf(const TreeConfig& tree);

// The calling thread's connection to the context's tree (which must be an LDAP tree,
// KR_ERR_INVALID_REQUEST otherwise), bound as the configuration says; after a broken one, a
// new connection starting at the next server. A refused bind is answered again without a
// server until the tree's password file or the configuration changes, so retries do not
// count as wrong guesses. Valid on this thread until the next call.
Result<ldap::LdapConnection*> LdapConnectionOf(Context& ctx);

// A failed libldap call on conn as a client status naming what (the operation and its
// target). When the server went away mid-session the status is KR_ERR_CONNECTION saying that
// the server does not answer and the next call tries again, and conn is marked broken so the
// next LdapConnectionOf reconnects (to the next server when there are several).
Status LdapFailure(ldap::LdapConnection& conn, int ldap_code, std::string_view what);

}  // namespace dircli
