// LdapConnection: one bound session with an LDAP server of a tree, over libldap, and the owners of libldap's handles.
//
// A connection belongs to one thread at a time (the pool in ldap_pool.h hands each thread its
// own). Open tries the servers in order and keeps the first that answers and binds; a call that
// finds the server gone, on the connection's handle or on any handle that shares its session
// (a paged search's own), marks the session lost, and the pool then opens a new connection
// starting at the next server. No password is kept after the bind, logged or put in a message.
#pragma once

#include <ldap.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dircli/status.h"

namespace dircli::ldap {

// Where a tree's servers are and how to bind; filled from the client configuration.
struct ServerConfig {
  std::vector<std::string> uris;  // tried in order
  std::string base;               // LDAP name of the entry standing for the tree's root
  std::string bind_dn;            // empty: anonymous, unless sasl_external
  // Where the password comes from (a file's path), for the pool's fingerprint only.
  std::string password_source;
  // Reads the bind password at each opening; Open wipes its copy after the bind and keeps no
  // reader. Empty: bind without a password (anonymous). Its failure (the client's answer to a
  // password file others may read) stops Open before any server is contacted.
  std::function<Status(std::string*)> read_password;
  bool sasl_external = false;  // SASL EXTERNAL (ldapi:// credentials), no password
  bool starttls = false;
  std::string ca_file;
  uint32_t timeout_seconds = 10;
};

// Owners of libldap's allocations.
struct MessageFree {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;
struct ValuesFree {
  void operator()(berval** v) const { ldap_value_free_len(v); }
};
using Values = std::unique_ptr<berval*, ValuesFree>;
struct ControlFree {
  void operator()(LDAPControl* c) const { ldap_control_free(c); }
};
using Control = std::unique_ptr<LDAPControl, ControlFree>;
struct ControlsFree {
  void operator()(LDAPControl** c) const { ldap_controls_free(c); }
};
using Controls = std::unique_ptr<LDAPControl*, ControlsFree>;
struct MemoryFree {
  void operator()(void* p) const { ldap_memfree(p); }
};
using Text = std::unique_ptr<char, MemoryFree>;

// What every handle on one session shares (the connection's own, and the ldap_dup handle of a
// search that outlives the call which started it): whether a failure on any of them said the
// server went away, and how such a failure reads. The pool hands out no connection whose
// session is lost, so whichever path met the failure, the next call reconnects.
class SessionHealth {
 public:
  SessionHealth(std::string uri, size_t servers) : uri_(std::move(uri)), servers_(servers) {}

  // code as a client status naming what, with the server's diagnostic (LdapStatus); a code
  // that says the server went away (IsServerGone) marks the session lost and answers
  // KR_ERR_CONNECTION saying the server does not answer and the next call tries again.
  Status Fail(int code, std::string_view what, std::string_view diagnostic);
  bool lost() const { return lost_; }
  void MarkLost() { lost_ = true; }

 private:
  std::string uri_;
  size_t servers_;
  bool lost_ = false;
};

// The code a failed ldap_result (-1) left on ld; LDAP_SERVER_DOWN when the handle holds none.
int ResultFailureCode(LDAP* ld);

class LdapConnection {
 public:
  // Connects to the first server from first_uri on (wrapping around) that answers within the
  // timeout, runs StartTLS when asked, and binds. KR_ERR_CONNECTION when none answers;
  // KR_ERR_ACCESS_DENIED for a refused bind, at once, without trying other servers with the
  // same credentials, and for an empty password with a bind name (which servers may take for
  // an anonymous bind); the password reader's failure (a password file others may read)
  // before any server is contacted; KR_ERR_CONFIG for a URI libldap does not take.
  static Result<std::unique_ptr<LdapConnection>> Open(const ServerConfig& config, size_t first_uri);

  // Only Open makes connections.
  class PassKey {
    friend class LdapConnection;
    PassKey() = default;
  };
  explicit LdapConnection(PassKey) {}
  ~LdapConnection();
  LdapConnection(const LdapConnection&) = delete;
  LdapConnection& operator=(const LdapConnection&) = delete;

  LDAP* get() const { return ld_; }
  const std::string& uri() const { return uri_; }
  size_t uri_index() const { return uri_index_; }
  const ServerConfig& config() const { return config_; }

  // A libldap result code as a client status (ldap_result_codes.h), naming what failed and the
  // server's diagnostic message; a code that says the server went away marks this broken and
  // answers KR_ERR_CONNECTION saying the server does not answer and the next call tries again.
  Status Fail(int code, std::string_view what);
  bool broken() const { return health_->lost(); }
  void MarkBroken() { health_->MarkLost(); }
  // The session's health, for handles that share the session (ldap_dup) and outlive a call.
  const std::shared_ptr<SessionHealth>& health() const { return health_; }

  // Waits, up to the configured timeout, for the whole result of the operation msgid (its
  // last message for a search: every entry and reference come with it). A timeout abandons
  // the operation and fails as a server that does not answer (Fail).
  Result<Message> Await(int msgid, std::string_view what);
  // The outcome carried by a result message (ldap_parse_result, which leaves msg to its
  // owner): Ok for LDAP_SUCCESS, else Fail with the result's code and diagnostic message.
  Status Check(LDAPMessage* result, std::string_view what);
  // Fail with a diagnostic the caller already holds (a result it parsed itself).
  Status FailWith(int code, std::string_view what, std::string_view diagnostic);

 private:
  std::string Diagnostic() const;

  LDAP* ld_ = nullptr;
  std::string uri_;
  size_t uri_index_ = 0;
  ServerConfig config_;
  std::shared_ptr<SessionHealth> health_;
};

}  // namespace dircli::ldap
