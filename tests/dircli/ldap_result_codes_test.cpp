// LDAP result codes as client result codes, which of them mean the server is gone, and the failure text.
#include "dircli/ldap/ldap_result_codes.h"

#include <gtest/gtest.h>
#include <ldap.h>

namespace dircli::ldap {
namespace {

// Checks how LDAP result codes become client codes and failure text. ClientCodeOf and IsServerGone
// see the number alone, while LdapStatus also takes the server's diagnostic, which can change the
// client code chosen. The rows that count as a lost server all map to KR_ERR_CONNECTION; a busy
// server does not count as gone. A number outside the known codes, such as 0x4242, falls back to
// KR_ERR_STORE_FAILURE.
TEST(LdapResultCodesTest, CodesMapToTheClientsAndOnlyALostServerIsGone) {
  struct Row {
    int ldap;
    KrResult client;
    bool gone;
  };
  const Row kRows[] = {
      {LDAP_SUCCESS, KR_OK, false},
      {LDAP_NO_SUCH_OBJECT, KR_ERR_ENTRY_NOT_FOUND, false},
      {LDAP_INSUFFICIENT_ACCESS, KR_ERR_NO_RIGHTS, false},
      {LDAP_INVALID_CREDENTIALS, KR_ERR_ACCESS_DENIED, false},
      {LDAP_ALREADY_EXISTS, KR_ERR_ENTRY_EXISTS, false},
      {LDAP_NOT_ALLOWED_ON_NONLEAF, KR_ERR_NOT_LEAF, false},
      {LDAP_OBJECT_CLASS_VIOLATION, KR_ERR_ILLEGAL_FIELD, false},
      {LDAP_UNDEFINED_TYPE, KR_ERR_FIELD_NOT_FOUND, false},
      {LDAP_INVALID_SYNTAX, KR_ERR_SYNTAX_VIOLATION, false},
      {LDAP_CONSTRAINT_VIOLATION, KR_ERR_SINGLE_VALUED, false},
      {LDAP_TYPE_OR_VALUE_EXISTS, KR_ERR_VALUE_EXISTS, false},
      {LDAP_INVALID_DN_SYNTAX, KR_ERR_ILLEGAL_NAME, false},
      {LDAP_REFERRAL, KR_ERR_PARTITION_NOT_FOUND, false},
      {LDAP_SIZELIMIT_EXCEEDED, KR_ERR_INVALID_REQUEST, false},
      {LDAP_BUSY, KR_ERR_STORE_BUSY, false},
      {LDAP_UNAVAILABLE, KR_ERR_CONNECTION, true},
      {LDAP_SERVER_DOWN, KR_ERR_CONNECTION, true},
      {LDAP_CONNECT_ERROR, KR_ERR_CONNECTION, true},
      {LDAP_TIMEOUT, KR_ERR_CONNECTION, true},
      {LDAP_NO_MEMORY, KR_ERR_INSUFFICIENT_MEMORY, false},
      {LDAP_OTHER, KR_ERR_STORE_FAILURE, false},
      {0x4242, KR_ERR_STORE_FAILURE, false},  // a code no table knows
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(ldap_err2string(row.ldap));
    EXPECT_EQ(ClientCodeOf(row.ldap), row.client);
    EXPECT_EQ(IsServerGone(row.ldap), row.gone);
  }
}

// An object class violation alone maps to KR_ERR_ILLEGAL_FIELD, but a diagnostic saying that the
// class requires an attribute turns it into KR_ERR_MISSING_MANDATORY.
TEST(LdapResultCodesTest, StatusNamesTheOperationTheCodeAndTheServersReason) {
  struct Row {
    int ldap;
    const char* diagnostic;
    KrResult client;
    const char* detail;
  };
  // The detail joins operation, the code's text and diagnostic with ": "; an empty diagnostic adds
  // no separator, so the last row ends at "No such object".
  const Row kRows[] = {
      {LDAP_OBJECT_CLASS_VIOLATION, "object class 'person' requires attribute 'sn'",
       KR_ERR_MISSING_MANDATORY,
       "adding cn=Pat: Object class violation: object class 'person' requires attribute 'sn'"},
      {LDAP_OBJECT_CLASS_VIOLATION, "attribute 'mail' not allowed", KR_ERR_ILLEGAL_FIELD,
       "adding cn=Pat: Object class violation: attribute 'mail' not allowed"},
      {LDAP_NO_SUCH_OBJECT, "", KR_ERR_ENTRY_NOT_FOUND, "adding cn=Pat: No such object"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.detail);
    Status status = LdapStatus(row.ldap, "adding cn=Pat", row.diagnostic);
    EXPECT_EQ(status.code(), row.client);
    EXPECT_EQ(status.detail(), row.detail);
  }
}

}  // namespace
}  // namespace dircli::ldap
