// Paged searches of LDAP trees: a connection of their own when the context's is taken.
#include "dircli/ldap_paged.h"

#include <utility>

#include "dircli/ldap_session.h"

namespace dircli {

Result<std::shared_ptr<ldap::PagedSearch>> StartPagedSearch(Context& ctx,
                                                            ldap::LdapConnection& conn,
                                                            ldap::SearchRequest request,
                                                            uint32_t page_size, std::string what) {
  std::unique_ptr<ldap::LdapConnection> own;
  ldap::LdapConnection* on = &conn;
  if (ldap::PagedSearchOpen(conn)) {
    KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
    KR_ASSIGN_OR_RETURN(own, ldap::LdapConnection::Open(ServerConfigOf(*tree), conn.uri_index()));
    on = own.get();
  }
  // The search keeps its own handle on the session, so own may close its handle here.
  KR_ASSIGN_OR_RETURN(
      std::unique_ptr<ldap::PagedSearch> search,
      ldap::PagedSearch::Start(*on, std::move(request), page_size, std::move(what)));
  return std::shared_ptr<ldap::PagedSearch>(std::move(search));
}

}  // namespace dircli
