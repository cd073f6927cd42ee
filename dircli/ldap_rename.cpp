// Renaming entries of LDAP trees in place and moving them under another parent, each one modrdn.
#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap/ldap_write.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_names.h"
#include "dircli/ldap_session.h"
#include "dircli/ldap_update.h"
#include "dircli/names.h"

namespace dircli {
namespace {

// The entry's own relative name as the caller wrote it; the root has none.
Result<Rdn> LeafOf(std::string_view name, const char* refusal) {
  KR_ASSIGN_OR_RETURN(std::vector<Rdn> parts, SplitDn(name));
  if (parts.empty()) return Status::Error(KR_ERR_INVALID_REQUEST, refusal);
  return parts.front();
}

}  // namespace

Status LdapBackendImpl::RenameEntry(Context& ctx, const char* name, const char* new_name,
                                    uint32_t remove_old_name) {
  KR_ASSIGN_OR_RETURN(LdapNaming naming, LdapNamingOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, naming.Dn(name));
  constexpr const char* kRoot = "the tree root cannot be renamed";
  if (SameLdapName(dn, naming.base)) return Status::Error(KR_ERR_INVALID_REQUEST, kRoot);
  KR_ASSIGN_OR_RETURN(Rdn old_rdn, LeafOf(name, kRoot));
  KR_ASSIGN_OR_RETURN(std::vector<Rdn> parts, SplitDn(new_name));
  if (parts.empty()) return Status::Error(KR_ERR_ILLEGAL_NAME, "empty new name");
  if (parts.size() > 1) {
    // A full new name must keep the parent.
    auto new_dn = naming.Dn(new_name);
    if (!new_dn.ok() || ldap::ParentKey(ldap::LdapDnKey(*new_dn)) != ldap::ParentKey(ldap::LdapDnKey(dn)))
      return Status::Error(KR_ERR_ILLEGAL_NAME, "a rename keeps the parent; use a move");
  }
  const Rdn& rdn = parts.front();
  KR_ASSIGN_OR_RETURN(std::string new_rdn, LdapRdnOf(rdn.text));
  // Names compare without regard to case: a new case keeps every name that names the entry.
  if (!EqualsNoCase(rdn.text, old_rdn.text))
    KR_RETURN_IF_ERROR(RequireLoginKept(naming, dn, old_rdn.text));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  return ldap::RenameEntry(*conn, dn, new_rdn, nullptr, remove_old_name != 0);
}

Status LdapBackendImpl::MoveEntry(Context& ctx, const char* name, const char* new_parent,
                                  const char* new_short_name) {
  KR_ASSIGN_OR_RETURN(LdapNaming naming, LdapNamingOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, naming.Dn(name));
  constexpr const char* kRoot = "the tree root cannot move";
  if (SameLdapName(dn, naming.base)) return Status::Error(KR_ERR_INVALID_REQUEST, kRoot);
  KR_ASSIGN_OR_RETURN(Rdn old_rdn, LeafOf(name, kRoot));
  KR_ASSIGN_OR_RETURN(std::string parent_dn, naming.Dn(new_parent));
  // Refused before anything is sent: the server would cut the subtree off the tree.
  if (LdapNameWithin(parent_dn, dn))
    return Status::Error(KR_ERR_MOVE_INTO_SUBTREE, "an entry cannot move below itself");
  Rdn rdn = old_rdn;
  if (new_short_name && *new_short_name) {
    KR_ASSIGN_OR_RETURN(rdn, ParseRdn(new_short_name));
  }
  KR_RETURN_IF_ERROR(RequireLoginKept(naming, dn, old_rdn.text));
  KR_ASSIGN_OR_RETURN(std::string new_rdn, LdapRdnOf(rdn.text));
  // A new name takes the old naming value away, as the store's moves do.
  const bool renamed = rdn.text != old_rdn.text;
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  return ldap::RenameEntry(*conn, dn, new_rdn, &parent_dn, renamed);
}

}  // namespace dircli
