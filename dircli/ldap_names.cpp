// Client names of an LDAP tree's entries to LDAP names and back, through the one mapping table.
#include "dircli/ldap_names.h"

#include <string>
#include <vector>

#include "dircli/ldap/ldap_mapping.h"
#include "dircli/names.h"

namespace dircli {

namespace {

Status Illegal(std::string_view name, const std::string& why) {
  return Status::Error(KR_ERR_ILLEGAL_NAME,
                       "the name " + std::string(name) + " has no LDAP form: " + why);
}

}  // namespace

Result<std::string> LdapDnOf(const Context& ctx, std::string_view name, std::string_view base) {
  // The calls of one step of a host (a find, then a read or a change of the entry found) name
  // one entry: the thread's last name made is kept for the next.
  struct Made {
    std::string name, name_context, base, dn;
  };
  thread_local Made last;
  if (!last.dn.empty() && last.name == name && last.name_context == ctx.name_context &&
      last.base == base) {
    return last.dn;
  }
  // The parts of the name, then those of the name context, as sessions resolve names.
  DnParts parts, context;
  KR_RETURN_IF_ERROR(parts.Parse(name));
  if (!EqualsNoCase(TrimView(ctx.name_context), kRootName))
    KR_RETURN_IF_ERROR(context.Parse(ctx.name_context));
  std::string full;
  for (size_t k = 0; k < parts.size() + context.size(); ++k) {
    if (k) full += '.';
    full += k < parts.size() ? parts[k] : context[k - parts.size()];
  }
  KR_ASSIGN_OR_RETURN(std::string dn, LdapDnOfFullName(full, base));
  last = {std::string(name), ctx.name_context, std::string(base), dn};
  return dn;
}

Result<std::string> LdapDnOfFullName(std::string_view full_name, std::string_view base) {
  std::string dn, why;
  if (!ldap::LdapDnUnder(full_name, base, &dn, &why)) return Illegal(full_name, why);
  return dn;
}

Result<std::string> ClientDnOf(std::string_view ldap_dn, std::string_view base) {
  std::string name, why;
  if (!ldap::StoreDnUnder(ldap_dn, base, &name, &why)) return Illegal(ldap_dn, why);
  return name;
}

Result<std::string> LdapRdnOf(std::string_view client_rdn) {
  KR_ASSIGN_OR_RETURN(Rdn rdn, ParseRdn(client_rdn));
  std::string dn, why;
  if (!ldap::LdapDnOf(rdn.text, &dn, &why, ldap::NamingTypes::kOwnNames))
    return Illegal(client_rdn, why);
  return dn;
}

Result<std::string> ClientRdnOf(std::string_view ldap_rdn) {
  std::vector<std::vector<ldap::LdapAva>> rdns;
  std::string rdn, why;
  if (!ldap::ParseLdapDn(ldap_rdn, &rdns, &why)) return Illegal(ldap_rdn, why);
  if (rdns.size() != 1) return Illegal(ldap_rdn, "not one relative name");
  if (!ldap::StoreRdnOf(rdns.front(), &rdn, &why, ldap::NamingTypes::kOwnNames))
    return Illegal(ldap_rdn, why);
  return rdn;
}

}  // namespace dircli
