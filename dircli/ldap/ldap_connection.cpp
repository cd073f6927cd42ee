// Opening, binding and closing LDAP connections, with failover along the configured servers.
//
// libldap connects lazily: the first operation on a handle (StartTLS or the bind) is what
// reaches the server, so a server that does not answer shows there as LDAP_SERVER_DOWN,
// LDAP_CONNECT_ERROR or LDAP_TIMEOUT, and the next server is tried. Any other failure is the
// same on every server (a wrong password, a refused TLS setting) and stops at once.
#include "dircli/ldap/ldap_connection.h"

#include <signal.h>
#include <sys/time.h>

#include <mutex>
#include <string>
#include <utility>

#include "dircli/ldap/ldap_result_codes.h"

namespace dircli::ldap {
namespace {

// Clears a secret in place when it goes out of scope.
class WipedString {
 public:
  WipedString() = default;
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  ~WipedString() {
    volatile char* p = text_.data();
    for (size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  }
  std::string* get() { return &text_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

timeval Seconds(uint32_t seconds) { return timeval{static_cast<time_t>(seconds), 0}; }

// libldap writes to its sockets with write(): a write to a server that went away raises
// SIGPIPE, which would end the host. Unless the host has chosen what SIGPIPE does, it is
// ignored, and the write fails as a lost connection (LDAP_SERVER_DOWN).
void KeepSigpipeFromEndingTheHost() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
}

// What one server answered; code LDAP_SUCCESS when it took the bind.
struct Attempt {
  int code = LDAP_SUCCESS;
  std::string stage;  // what was being done: "connecting", "StartTLS", "binding as ..."
  std::string diagnostic;
};

}  // namespace

LdapConnection::~LdapConnection() {
  if (ld_) ldap_unbind_ext_s(ld_, nullptr, nullptr);
}

Result<std::unique_ptr<LdapConnection>> LdapConnection::Open(const ServerConfig& config,
                                                             size_t first_uri) {
  KeepSigpipeFromEndingTheHost();
  const size_t count = config.uris.size();
  if (count == 0) return Status::Error(KR_ERR_CONFIG, "the tree names no LDAP server");
  WipedString password;
  if (!config.sasl_external && config.read_password) {
    KR_RETURN_IF_ERROR(config.read_password(password.get()));
  }
  // An empty password with a name is an unauthenticated bind (RFC 4513), which a server may
  // grant as an anonymous session instead of refusing it.
  if (!config.sasl_external && !config.bind_dn.empty() && password.text().empty()) {
    return Status::Error(KR_ERR_ACCESS_DENIED,
                         "no password to bind as " + config.bind_dn + " (the password is empty)");
  }
  const std::string who = config.sasl_external     ? std::string("SASL EXTERNAL")
                          : config.bind_dn.empty() ? std::string("anonymous")
                                                   : config.bind_dn;
  std::string unanswered;
  for (size_t step = 0; step < count; ++step) {
    const size_t index = (first_uri + step) % count;
    auto conn = std::make_unique<LdapConnection>(PassKey());
    conn->config_ = config;
    conn->config_.read_password = nullptr;  // nothing of the password source is kept
    conn->uri_ = config.uris[index];
    conn->uri_index_ = index;
    conn->health_ = std::make_shared<SessionHealth>(conn->uri_, count);

    Attempt attempt;
    attempt.stage = "connecting";
    attempt.code = ldap_initialize(&conn->ld_, conn->uri_.c_str());
    if (attempt.code != LDAP_SUCCESS || !conn->ld_) {
      return Status::Error(KR_ERR_CONFIG,
                           "LDAP server address '" + conn->uri_ +
                               "' is not a URI libldap takes: " + ldap_err2string(attempt.code));
    }
    LDAP* ld = conn->ld_;
    const int version = LDAP_VERSION3;
    const timeval timeout = Seconds(config.timeout_seconds);
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_RESTART, LDAP_OPT_ON);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout);
    if (!config.ca_file.empty()) {
      // The handle's TLS context is made from its options; a new one takes the CA file.
      const int is_server = 0;
      attempt.stage = "setting up TLS with CA file " + config.ca_file;
      attempt.code = ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, config.ca_file.c_str());
      if (attempt.code == LDAP_OPT_SUCCESS)
        attempt.code = ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &is_server);
      if (attempt.code != LDAP_OPT_SUCCESS) {
        return Status::Error(KR_ERR_CONFIG, attempt.stage + ": " + ldap_err2string(attempt.code));
      }
    }
    if (config.starttls) {
      attempt.stage = "StartTLS";
      attempt.code = ldap_start_tls_s(ld, nullptr, nullptr);
    }
    if (attempt.code == LDAP_SUCCESS) {
      attempt.stage = "binding as " + who;
      // EXTERNAL's initial response is the empty authorization identity: present, so the
      // server answers at once instead of asking for it.
      char no_authzid[] = "";
      berval cred{0, no_authzid};
      if (config.sasl_external) {
        attempt.code = ldap_sasl_bind_s(ld, nullptr, "EXTERNAL", &cred, nullptr, nullptr, nullptr);
      } else {
        cred.bv_len = password.text().size();
        cred.bv_val = password.get()->data();
        attempt.code = ldap_sasl_bind_s(ld, config.bind_dn.c_str(), LDAP_SASL_SIMPLE, &cred,
                                        nullptr, nullptr, nullptr);
      }
    }
    if (attempt.code == LDAP_SUCCESS) return conn;

    attempt.diagnostic = conn->Diagnostic();
    if (!IsServerGone(attempt.code)) {
      if (attempt.code == LDAP_INVALID_CREDENTIALS) {
        return Status::Error(KR_ERR_ACCESS_DENIED, "LDAP server " + conn->uri_ +
                                                       " refused the bind as " + who +
                                                       ": wrong name or password");
      }
      return LdapStatus(attempt.code, attempt.stage + " on LDAP server " + conn->uri_,
                        attempt.diagnostic);
    }
    if (!unanswered.empty()) unanswered += "; ";
    unanswered += conn->uri_ + " (" + attempt.stage + ": " + ldap_err2string(attempt.code);
    if (!attempt.diagnostic.empty()) unanswered += ": " + attempt.diagnostic;
    unanswered += ")";
  }
  return Status::Error(KR_ERR_CONNECTION,
                       std::string(count == 1 ? "the LDAP server does not answer: "
                                              : "no LDAP server of the tree answers: ") +
                           unanswered);
}

std::string LdapConnection::Diagnostic() const {
  char* raw = nullptr;
  if (ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &raw) != LDAP_OPT_SUCCESS || !raw)
    return {};
  Text text(raw);
  return std::string(text.get());
}

Status LdapConnection::Fail(int code, std::string_view what) {
  return FailWith(code, what, Diagnostic());
}

Status SessionHealth::Fail(int code, std::string_view what, std::string_view diagnostic) {
  if (!IsServerGone(code)) return LdapStatus(code, what, diagnostic);
  lost_ = true;
  std::string detail(what);
  detail += ": the LDAP server " + uri_ + " does not answer (" + ldap_err2string(code) + ")";
  detail += "; the next call tries again";
  if (servers_ > 1) detail += " on the next server";
  return Status::Error(KR_ERR_CONNECTION, std::move(detail));
}

int ResultFailureCode(LDAP* ld) {
  int code = LDAP_SUCCESS;
  ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
  return code == LDAP_SUCCESS ? LDAP_SERVER_DOWN : code;
}

Status LdapConnection::FailWith(int code, std::string_view what, std::string_view diagnostic) {
  return health_->Fail(code, what, diagnostic);
}

Result<Message> LdapConnection::Await(int msgid, std::string_view what) {
  timeval timeout = Seconds(config_.timeout_seconds);
  LDAPMessage* raw = nullptr;
  const int rc = ldap_result(ld_, msgid, LDAP_MSG_ALL, &timeout, &raw);
  Message message(raw);
  if (rc == 0) {
    ldap_abandon_ext(ld_, msgid, nullptr, nullptr);
    return FailWith(LDAP_TIMEOUT, what, {});
  }
  if (rc < 0) return Fail(ResultFailureCode(ld_), what);
  return message;
}

Status LdapConnection::Check(LDAPMessage* result, std::string_view what) {
  int code = LDAP_SUCCESS;
  char* raw_diagnostic = nullptr;
  const int rc =
      ldap_parse_result(ld_, result, &code, nullptr, &raw_diagnostic, nullptr, nullptr, 0);
  Text diagnostic(raw_diagnostic);
  if (rc != LDAP_SUCCESS) return Fail(rc, what);
  if (code == LDAP_SUCCESS) return Status::Ok();
  return FailWith(code, what, diagnostic ? std::string_view(diagnostic.get()) : std::string_view());
}

}  // namespace dircli::ldap
