// The login operations of an LDAP tree: who is bound, and setting, changing and verifying passwords.
//
// The server keeps the passwords and decides who may set or try them (its access rules, and
// any lockout it has), so these calls add no rights checks or back-off of their own.
#include <string>
#include <string_view>

#include "dircli/buffer.h"
#include "dircli/ldap/ldap_account.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_names.h"
#include "dircli/ldap_session.h"
#include "dircli/names.h"
#include "dircli/password_hash.h"

namespace dircli {
namespace {

// The same limit as the store's, so a password fits either kind of tree.
Status RequireKeepable(std::string_view password) {
  if (password.size() <= kMaxPasswordBytes) return Status::Ok();
  return Status::Error(KR_ERR_PASSWORD_TOO_LONG,
                       "a password has at most " + std::to_string(kMaxPasswordBytes) + " bytes");
}

// How the client shows an authorization identity: the dotted name of an entry of the tree,
// the LDAP name of one outside it, any other identity as the server wrote it.
std::string ShownIdentity(std::string_view authzid, std::string_view base) {
  if (authzid.size() >= 3 && EqualsNoCase(authzid.substr(0, 3), "dn:"))
    authzid.remove_prefix(3);
  else if (!authzid.empty())
    return std::string(authzid);
  if (authzid.empty()) return "[Public]";
  Result<std::string> client = ClientDnOf(authzid, base);
  return client.ok() ? client.value() : std::string(authzid);
}

}  // namespace

Status LdapBackendImpl::WhoAmI(Context& ctx, char name[KR_MAX_DN_BYTES]) {
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string authzid, ldap::WhoAmI(*conn));
  const std::string shown = ShownIdentity(authzid, conn->config().base);
  if (!CopyOut(shown, name, KR_MAX_DN_BYTES)) {
    return Status::Error(KR_ERR_INVALID_REQUEST,
                         "the bound name is longer than a name array holds: " + shown);
  }
  return Status::Ok();
}

Status LdapBackendImpl::GenerateKeyPair(Context& ctx, const char* name, const char* password) {
  KR_RETURN_IF_ERROR(RequireKeepable(password));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, LdapDnOf(ctx, name, conn->config().base));
  return ldap::ModifyPassword(*conn, dn, nullptr, password);
}

Status LdapBackendImpl::ChangePassword(Context& ctx, const char* name, const char* old_password,
                                       const char* new_password) {
  KR_RETURN_IF_ERROR(RequireKeepable(new_password));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, LdapDnOf(ctx, name, conn->config().base));
  const std::string_view old_view(old_password);
  return ldap::ModifyPassword(*conn, dn, &old_view, new_password);
}

Status LdapBackendImpl::VerifyPassword(Context& ctx, const char* name, const char* password) {
  KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, LdapDnOf(ctx, name, conn->config().base));
  // The entry must be one this login sees, as on the store; a bind alone would tell a
  // missing entry from a wrong password to no one.
  ldap::SearchRequest read;
  read.base = dn;
  read.attributes = {std::string(ldap::kNoAttributes)};
  bool cut = false;
  KR_ASSIGN_OR_RETURN(uint32_t found, ldap::CountWhole(*conn, read, "reading " + dn, &cut));
  if (found == 0) return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "no entry " + dn);
  // An empty password is refused before any bind (LdapConnection::Open), never taken for an
  // anonymous one.
  const std::string_view given(password);

  // A connection of its own: the pooled one stays bound as the configured login.
  ldap::ServerConfig own = ServerConfigOf(*tree);
  own.bind_dn = dn;
  own.sasl_external = false;
  own.password_source.clear();
  own.read_password = [given](std::string* out) {
    out->assign(given);
    return Status::Ok();
  };
  auto bound = ldap::LdapConnection::Open(own, conn->uri_index());
  if (bound.ok()) return Status::Ok();
  if (bound.status().Is(KR_ERR_ACCESS_DENIED))
    return Status::Error(KR_ERR_ACCESS_DENIED, "wrong password");
  return bound.status();
}

}  // namespace dircli
