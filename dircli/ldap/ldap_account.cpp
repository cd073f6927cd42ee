// The who-am-I and password modify extended operations on a bound connection.
#include "dircli/ldap/ldap_account.h"

#include <ldap.h>

#include <memory>

namespace dircli::ldap {
namespace {

struct BervalFree {
  void operator()(berval* v) const { ber_bvfree(v); }
};

// A berval over bytes the caller keeps; libldap only reads it.
berval View(std::string_view text) {
  return berval{static_cast<ber_len_t>(text.size()), const_cast<char*>(text.data())};
}

}  // namespace

Result<std::string> WhoAmI(LdapConnection& conn) {
  berval* raw = nullptr;
  const int rc = ldap_whoami_s(conn.get(), &raw, nullptr, nullptr);
  std::unique_ptr<berval, BervalFree> authzid(raw);
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, "asking the LDAP server who is bound");
  if (!authzid || !authzid->bv_val) return std::string();
  return std::string(authzid->bv_val, authzid->bv_len);
}

Status ModifyPassword(LdapConnection& conn, std::string_view user_dn,
                      const std::string_view* old_password, std::string_view new_password) {
  berval user = View(user_dn);
  berval old_value = old_password ? View(*old_password) : berval{0, nullptr};
  berval new_value = View(new_password);
  // A new password is given, so the server generates none and answers no value.
  berval generated{0, nullptr};
  const int rc = ldap_passwd_s(conn.get(), &user, old_password ? &old_value : nullptr, &new_value,
                               &generated, nullptr, nullptr);
  if (generated.bv_val) ber_memfree(generated.bv_val);
  const std::string what = "setting the password of " + std::string(user_dn);
  // Servers refuse a wrong old password as a bad credential or, checking it themselves
  // before the change, as an operation they will not perform.
  if (old_password && (rc == LDAP_INVALID_CREDENTIALS || rc == LDAP_UNWILLING_TO_PERFORM)) {
    return Status::Error(KR_ERR_ACCESS_DENIED, what + ": the old password is wrong");
  }
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, what);
  return Status::Ok();
}

}  // namespace dircli::ldap
