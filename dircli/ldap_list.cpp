// Listing the children of an LDAP tree's entry (all, of one base layout, or containers): a one-level paged search streamed over successive result buffers.
//
// The search stays open in the iteration, so a listing of any size reads each child once,
// however many buffers it takes. Children come in the server's order, which the client
// promises no more than "the order the directory returns them". Entries whose relative name a
// dotted name cannot hold (a multi-valued one, a "." in its value) have no client name and are
// not listed. Subordinate counts are numSubordinates where the server keeps it, else 1 or 0
// from hasSubordinates: a count per child would cost a search per child.
#include <utility>

#include "dircli/ldap/ldap_filter.h"
#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_entry_result.h"
#include "dircli/ldap_names.h"
#include "dircli/ldap_paged.h"
#include "dircli/ldap_session.h"

namespace dircli {
namespace {

// The leaf's relative name of an LDAP name ("cn=a\,b,ou=x" gives "cn=a\,b").
std::string_view LeafOf(std::string_view dn) {
  for (size_t i = 0; i < dn.size(); ++i) {
    if (dn[i] == '\\') {
      ++i;
    } else if (dn[i] == ',') {
      return dn.substr(0, i);
    }
  }
  return dn;
}

// The one-level search of a listing; a filter of no entry when the layout is unknown.
Result<ldap::SearchRequest> ListingRequest(Context& ctx, const LdapSchemaMap& map,
                                           const std::string& base, const char* parent,
                                           Backend::ListWhich which, const char* layout_name) {
  ldap::SearchRequest request;
  KR_ASSIGN_OR_RETURN(request.base, LdapDnOf(ctx, parent, base));
  request.scope = LDAP_SCOPE_ONELEVEL;
  request.deref = ctx.FollowsAliases() ? LDAP_DEREF_FINDING : LDAP_DEREF_NEVER;
  AddInfoAttributes(&request.attributes);
  if (which == Backend::ListWhich::kLayout) {
    // The server finds the entries of the layout's class; whether it is their base layout
    // (the most derived of their classes) is checked as they come.
    const LdapLayout* layout = map.LayoutByName(layout_name ? layout_name : "");
    ldap::FilterGroups groups;
    if (layout) {
      groups.push_back({{ldap::FilterTest::Kind::kEquals,
                         std::string(ldap::kObjectClassAttribute),
                         layout->object_class,
                         {}}});
    }
    KR_ASSIGN_OR_RETURN(request.filter, ldap::CompileFilter(groups));
  }
  return request;
}

}  // namespace

Status LdapBackendImpl::List(Context& ctx, const char* parent, ListWhich which,
                             const char* layout_name, int32_t* iteration, KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  std::string signature = "ldap-list:" + std::to_string(int(which)) + ":" + parent + ":" +
                          (layout_name ? layout_name : "");
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_LIST, signature));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  std::shared_ptr<ldap::PagedSearch> search = PagedSearchOf(it);
  if (!search) {
    KR_ASSIGN_OR_RETURN(ldap::SearchRequest request,
                        ListingRequest(ctx, *map, conn->config().base, parent, which, layout_name));
    KR_ASSIGN_OR_RETURN(search, StartPagedSearch(ctx, *conn, std::move(request),
                                                 kPageEntries,
                                                 "listing the children of " + std::string(parent)));
    it.open_search = search;
  }
  StartResult(*out);
  uint32_t written = 0;
  KR_ASSIGN_OR_RETURN(
      bool more, FillResult(*search, *out, &written, [&](const ldap::LdapEntry& entry) {
        auto rdn = ClientRdnOf(LeafOf(entry.dn));
        KrEntryInfo info = InfoOfEntry(*map, entry, false);
        const bool listed = rdn.ok() &&
                            (which != ListWhich::kLayout ||
                             EqualsNoCase(info.baseLayout, layout_name ? layout_name : "")) &&
                            (which != ListWhich::kContainers || (info.flags & KR_ENTRY_CONTAINER));
        if (!listed) return Placed::kPassedOver;
        return AppendItem(*out, Tag::kEntry, EntryItem(*rdn, 0, info)) ? Placed::kWritten
                                                                       : Placed::kNoRoom;
      }));
  SetResultCount(*out, written);
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace dircli
