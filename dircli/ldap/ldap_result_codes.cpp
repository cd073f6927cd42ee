// The table from LDAP result codes (RFC 4511 and libldap's own) to the client's result codes.
#include "dircli/ldap/ldap_result_codes.h"

#include <ldap.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace dircli::ldap {
namespace {

struct Row {
  int ldap;
  KrResult client;
  bool gone;  // the server is gone or never answered: another one may be tried
};

// Codes not listed are failures of the server or the client library (KR_ERR_STORE_FAILURE).
// A server's own limit cuts an answer short; the caller asked for more than it gives, so the
// request is refused rather than answered in part. A referral names an entry held elsewhere:
// the client follows none, so the partition is not found here.
constexpr Row kRows[] = {
    {LDAP_SUCCESS, KR_OK, false},
    {LDAP_PROTOCOL_ERROR, KR_ERR_INVALID_REQUEST, false},
    {LDAP_TIMELIMIT_EXCEEDED, KR_ERR_STORE_BUSY, false},
    {LDAP_SIZELIMIT_EXCEEDED, KR_ERR_INVALID_REQUEST, false},
    {LDAP_AUTH_METHOD_NOT_SUPPORTED, KR_ERR_ACCESS_DENIED, false},
    {LDAP_STRONG_AUTH_REQUIRED, KR_ERR_ACCESS_DENIED, false},
    {LDAP_PARTIAL_RESULTS, KR_ERR_PARTITION_NOT_FOUND, false},
    {LDAP_REFERRAL, KR_ERR_PARTITION_NOT_FOUND, false},
    {LDAP_ADMINLIMIT_EXCEEDED, KR_ERR_INVALID_REQUEST, false},
    {LDAP_UNAVAILABLE_CRITICAL_EXTENSION, KR_ERR_INVALID_REQUEST, false},
    {LDAP_CONFIDENTIALITY_REQUIRED, KR_ERR_ACCESS_DENIED, false},
    {LDAP_NO_SUCH_ATTRIBUTE, KR_ERR_FIELD_NOT_FOUND, false},
    {LDAP_UNDEFINED_TYPE, KR_ERR_FIELD_NOT_FOUND, false},
    {LDAP_INAPPROPRIATE_MATCHING, KR_ERR_INVALID_REQUEST, false},
    // What a server refuses this way is most often a second value of a single-valued field.
    {LDAP_CONSTRAINT_VIOLATION, KR_ERR_SINGLE_VALUED, false},
    {LDAP_TYPE_OR_VALUE_EXISTS, KR_ERR_VALUE_EXISTS, false},
    {LDAP_INVALID_SYNTAX, KR_ERR_SYNTAX_VIOLATION, false},
    {LDAP_NO_SUCH_OBJECT, KR_ERR_ENTRY_NOT_FOUND, false},
    {LDAP_ALIAS_PROBLEM, KR_ERR_ENTRY_NOT_FOUND, false},
    {LDAP_INVALID_DN_SYNTAX, KR_ERR_ILLEGAL_NAME, false},
    {LDAP_ALIAS_DEREF_PROBLEM, KR_ERR_ENTRY_NOT_FOUND, false},
    {LDAP_X_PROXY_AUTHZ_FAILURE, KR_ERR_ACCESS_DENIED, false},
    {LDAP_INAPPROPRIATE_AUTH, KR_ERR_ACCESS_DENIED, false},
    {LDAP_INVALID_CREDENTIALS, KR_ERR_ACCESS_DENIED, false},
    {LDAP_INSUFFICIENT_ACCESS, KR_ERR_NO_RIGHTS, false},
    {LDAP_BUSY, KR_ERR_STORE_BUSY, false},
    {LDAP_UNAVAILABLE, KR_ERR_CONNECTION, true},
    {LDAP_UNWILLING_TO_PERFORM, KR_ERR_INVALID_REQUEST, false},
    {LDAP_LOOP_DETECT, KR_ERR_ENTRY_NOT_FOUND, false},
    {LDAP_NAMING_VIOLATION, KR_ERR_ILLEGAL_NAME, false},
    {LDAP_OBJECT_CLASS_VIOLATION, KR_ERR_ILLEGAL_FIELD, false},
    {LDAP_NOT_ALLOWED_ON_NONLEAF, KR_ERR_NOT_LEAF, false},
    {LDAP_NOT_ALLOWED_ON_RDN, KR_ERR_ILLEGAL_NAME, false},
    {LDAP_ALREADY_EXISTS, KR_ERR_ENTRY_EXISTS, false},
    {LDAP_NO_OBJECT_CLASS_MODS, KR_ERR_INVALID_REQUEST, false},
    {LDAP_AFFECTS_MULTIPLE_DSAS, KR_ERR_INVALID_REQUEST, false},
    {LDAP_VLV_ERROR, KR_ERR_INVALID_REQUEST, false},
    {LDAP_PROXIED_AUTHORIZATION_DENIED, KR_ERR_NO_RIGHTS, false},
    {LDAP_SERVER_DOWN, KR_ERR_CONNECTION, true},
    {LDAP_TIMEOUT, KR_ERR_CONNECTION, true},
    {LDAP_AUTH_UNKNOWN, KR_ERR_ACCESS_DENIED, false},
    {LDAP_FILTER_ERROR, KR_ERR_INVALID_REQUEST, false},
    {LDAP_PARAM_ERROR, KR_ERR_INVALID_REQUEST, false},
    {LDAP_NO_MEMORY, KR_ERR_INSUFFICIENT_MEMORY, false},
    {LDAP_CONNECT_ERROR, KR_ERR_CONNECTION, true},
    {LDAP_NOT_SUPPORTED, KR_ERR_INVALID_REQUEST, false},
    {LDAP_REFERRAL_LIMIT_EXCEEDED, KR_ERR_PARTITION_NOT_FOUND, false},
};

const Row* Find(int ldap_code) {
  auto it = std::ranges::find(kRows, ldap_code, &Row::ldap);
  return it == std::end(kRows) ? nullptr : &*it;
}

}  // namespace

KrResult ClientCodeOf(int ldap_code) {
  const Row* row = Find(ldap_code);
  return row ? row->client : KR_ERR_STORE_FAILURE;
}

bool IsServerGone(int ldap_code) {
  const Row* row = Find(ldap_code);
  return row && row->gone;
}

Status LdapStatus(int ldap_code, std::string_view what, std::string_view diagnostic) {
  KrResult code = ClientCodeOf(ldap_code);
  // The server says which side of an object class it broke; a missing mandatory field has a
  // code of its own in the client.
  if (ldap_code == LDAP_OBJECT_CLASS_VIOLATION &&
      diagnostic.find("requires attribute") != std::string_view::npos) {
    code = KR_ERR_MISSING_MANDATORY;
  }
  std::string detail(what);
  detail += ": ";
  detail += ldap_err2string(ldap_code);
  if (!diagnostic.empty()) {
    detail += ": ";
    detail += diagnostic;
  }
  return Status::Error(code, std::move(detail));
}

}  // namespace dircli::ldap
