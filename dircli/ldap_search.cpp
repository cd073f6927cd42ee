// Searching below an entry of an LDAP tree: filter tokens as an LDAP filter, one paged search streamed over successive result buffers.
//
// The search, its compiled filter and the fields its first call chose stay in the iteration
// until the last entry is out or the iteration is closed. Entries come in the server's order,
// each whole with its fields; those the compiled filter leaves for the client to check are
// checked as they come. The base entry itself is not searched (the subtree scope is its
// subordinates', LDAP's "children" scope).
#include <algorithm>
#include <utility>

#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_entry_result.h"
#include "dircli/ldap_names.h"
#include "dircli/ldap_paged.h"
#include "dircli/ldap_search_filter.h"
#include "dircli/ldap_session.h"

namespace dircli {
namespace {

// What a search's later calls go on with.
struct UnfinishedSearch {
  std::shared_ptr<ldap::PagedSearch> search;
  LdapSearchFilter filter;
  FieldChoice choice;
};

void AddOnce(std::vector<std::string>* attributes, std::string_view attribute) {
  if (std::ranges::none_of(*attributes,
                           [&](const std::string& a) { return EqualsNoCase(a, attribute); }))
    attributes->emplace_back(attribute);
}

Result<std::shared_ptr<UnfinishedSearch>> StartSearch(Context& ctx, ldap::LdapConnection& conn,
                                                      const LdapSchemaMap& map, const char* base,
                                                      uint32_t scope, FieldChoice choice,
                                                      KrBufferHandle filter) {
  KR_ASSIGN_OR_RETURN(std::vector<FilterToken> tokens, FilterOfBuffer(filter));
  const std::string& tree_base = conn.config().base;
  ldap::SearchRequest request;
  KR_ASSIGN_OR_RETURN(request.base, LdapDnOf(ctx, base, tree_base));
  KR_ASSIGN_OR_RETURN(LdapSearchFilter compiled,
                      LdapSearchFilter::Compile(ctx, map, tree_base, tokens));
  request.scope = scope == KR_SCOPE_SUBTREE ? LDAP_SCOPE_SUBORDINATE : LDAP_SCOPE_ONELEVEL;
  request.deref = ctx.FollowsAliases() ? LDAP_DEREF_FINDING : LDAP_DEREF_NEVER;
  request.filter = compiled.text();
  request.attributes = AttributesFor(map, choice);
  if (request.attributes.size() == 1 && request.attributes[0] == ldap::kNoAttributes)
    request.attributes.clear();
  std::vector<std::string> more;
  AddInfoAttributes(&more);
  for (const std::string& a : compiled.attributes()) more.push_back(a);
  for (const std::string& a : more) AddOnce(&request.attributes, a);
  auto open = std::make_shared<UnfinishedSearch>();
  KR_ASSIGN_OR_RETURN(open->search, StartPagedSearch(ctx, conn, std::move(request),
                                                     kPageEntries,
                                                     "searching below " + std::string(base)));
  open->filter = std::move(compiled);
  open->choice = std::move(choice);
  return open;
}

}  // namespace

Status LdapBackendImpl::Search(Context& ctx, const char* base, uint32_t scope, uint32_t info_type,
                               uint32_t all_fields, KrBufferHandle request, KrBufferHandle filter,
                               int32_t* iteration, KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(FieldChoice choice, FieldChoiceOf(info_type, all_fields, request));
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  std::string signature = "ldap-search:" + std::string(base) + ":" + std::to_string(scope);
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_SEARCH, signature));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  auto open = std::static_pointer_cast<UnfinishedSearch>(it.open_search);
  if (!open) {
    KR_ASSIGN_OR_RETURN(
        open, StartSearch(ctx, *conn, *map, base, scope, std::move(choice), filter));
    it.open_search = open;
  }
  const std::string& tree_base = conn->config().base;
  StartResult(*out);
  uint32_t written = 0;
  KR_ASSIGN_OR_RETURN(
      bool more,
      FillResult(*open->search, *out, &written, [&](const ldap::LdapEntry& entry) -> Result<Placed> {
        auto dn = ClientDnOf(entry.dn, tree_base);
        if (!dn.ok()) return Placed::kPassedOver;
        KrEntryInfo info = InfoOfEntry(*map, entry, false);
        std::string_view leaf = std::string_view(*dn).substr(0, dn->find('.'));
        if (!open->filter.Matches(entry, leaf, info.baseLayout, tree_base))
          return Placed::kPassedOver;
        KR_ASSIGN_OR_RETURN(std::vector<ResultField> fields,
                            ResultFieldsOf(*map, entry, open->choice, tree_base));
        return AppendResultEntry(*out, *dn, info, fields, open->choice.with_values)
                   ? Placed::kWritten
                   : Placed::kNoRoom;
      }));
  SetResultCount(*out, written);
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace dircli
