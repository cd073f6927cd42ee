// The per-thread pool of LDAP connections, one per tree, reopened on the next server after a failure.
//
// Each thread gets its own connections (libldap handles are not shared between threads); they
// close when the thread ends. A connection is kept with a fingerprint of the configuration it
// was opened under, so an edited configuration of the tree takes a fresh one. Nothing here is
// shared between threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/status.h"

namespace dircli::ldap {

// What a connection of config depends on: servers, base, bind name and method, password file,
// TLS settings and timeout. Equal fingerprints may share a connection.
std::string Fingerprint(const ServerConfig& config);

// The calling thread's open connection to tree (named without regard to case), opened on first
// use. One opened under another fingerprint is closed and replaced. One marked broken is
// closed and a new one opened, trying first the server after the one that failed (wrapping).
// password_key, when given, tells the key of the password the bind uses (a password file's
// identity), and is asked only after a refusal: a refused bind is answered again, without
// asking a server, while the key and the configuration stay the same. Without it (or with an
// empty key) every call binds again.
// The pointer stays valid on this thread until the next Acquire or Drop for the same tree.
Result<LdapConnection*> Acquire(std::string_view tree, const ServerConfig& config,
                                const std::function<std::string()>& password_key = {});
// The same with config's Fingerprint made already (a caller that keeps it).
Result<LdapConnection*> Acquire(std::string_view tree, const ServerConfig& config,
                                const std::string& fingerprint,
                                const std::function<std::string()>& password_key);

// Closes the calling thread's connection to tree, if any; the next Acquire opens a new one
// starting at the first server.
void Drop(std::string_view tree);

}  // namespace dircli::ldap
