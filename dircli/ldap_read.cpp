// Reading entries of LDAP trees: entry information, and fields into result buffers part by part, each call one base-scope search.
#include <utility>

#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_entry_result.h"
#include "dircli/ldap_names.h"
#include "dircli/ldap_session.h"

namespace dircli {
namespace {

// Children counted for an information record at most: past it the count says "this many or
// more", and a count costs no more than this many names from the server.
constexpr int kCountedChildren = 1000;

// The entry a name stands for, read with the attributes asked (aliases followed as the
// context says: the entry returned is then the one the alias names).
Result<ldap::LdapEntry> ReadOne(Context& ctx, ldap::LdapConnection& conn, const char* name,
                                std::vector<std::string> attributes) {
  ldap::SearchRequest request;
  KR_ASSIGN_OR_RETURN(request.base, LdapDnOf(ctx, name, conn.config().base));
  request.scope = LDAP_SCOPE_BASE;
  request.deref = ctx.FollowsAliases() ? LDAP_DEREF_FINDING : LDAP_DEREF_NEVER;
  request.attributes = std::move(attributes);
  const std::string what = "reading " + std::string(name);
  KR_ASSIGN_OR_RETURN(ldap::SearchAnswer answer, ldap::SearchWhole(conn, request, what));
  // A server may hide an entry from a search it would refuse to name: the same to the caller.
  if (answer.entries.empty())
    return Status::Error(KR_ERR_ENTRY_NOT_FOUND, what + ": the server shows no such entry");
  return std::move(answer.entries.front());
}

}  // namespace

Status LdapBackendImpl::ReadEntryInfo(Context& ctx, const char* name,
                                      char name_out[KR_MAX_DN_BYTES], KrEntryInfo* info) {
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  std::vector<std::string> attributes;
  AddInfoAttributes(&attributes);
  KR_ASSIGN_OR_RETURN(ldap::LdapEntry entry, ReadOne(ctx, *conn, name, std::move(attributes)));
  const std::string& base = conn->config().base;
  KR_ASSIGN_OR_RETURN(std::string client_dn, ClientDnOf(entry.dn, base));
  KrEntryInfo read = InfoOfEntry(*map, entry, EqualsNoCase(client_dn, kRootName));
  // Without the server's own count, the children are counted when there are any, up to a
  // bound: one more search, which leaves (most entries) never cost.
  if (read.subordinateCount == 1 && !entry.Find(kNumSubordinates)) {
    ldap::SearchRequest children;
    children.base = entry.dn;
    children.scope = LDAP_SCOPE_ONELEVEL;
    children.attributes = {std::string(ldap::kNoAttributes)};
    children.size_limit = kCountedChildren;
    bool cut = false;
    auto counted =
        ldap::CountWhole(*conn, children, "counting the children of " + std::string(name), &cut);
    if (counted.ok()) {
      read.subordinateCount = *counted;
    } else if (counted.status().Is(KR_ERR_CONNECTION)) {
      return counted.status();
    }
  }
  if (name_out && !CopyOut(client_dn, name_out, KR_MAX_DN_BYTES)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "name too long");
  }
  if (info) *info = read;
  return Status::Ok();
}

Status LdapBackendImpl::ReadEntry(Context& ctx, const char* name, uint32_t info_type,
                                  uint32_t all_fields, KrBufferHandle request, int32_t* iteration,
                                  KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  if (!all_fields && !FindBuffer(request))
    return Status::Error(KR_ERR_INVALID_HANDLE, "unknown request buffer");
  KR_ASSIGN_OR_RETURN(FieldChoice choice, FieldChoiceOf(info_type, all_fields, request));
  std::string signature = "ldap-read:" + std::string(name) + ":" + std::to_string(info_type) + ":" +
                          std::to_string(all_fields);
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_LIST, signature));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  // Each part reads the entry again, asking only for the fields the read wants, and goes on
  // at the field and value where the last part ended.
  KR_ASSIGN_OR_RETURN(ldap::LdapEntry entry,
                      ReadOne(ctx, *conn, name, AttributesFor(*map, choice)));
  std::vector<ResultField> fields = ResultFieldsOf(*map, entry, choice, conn->config().base);
  if (fields.empty()) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "the entry holds no such field");
  StartResult(*out);
  uint32_t written = 0;
  const bool more = AppendResultFields(*out, fields, choice.with_values, &it.position,
                                       &it.sub_position, &written);
  if (written == 0) {
    StartResult(*out);
    return Status::Error(KR_ERR_RESULT_TOO_SMALL, "the next value does not fit the result buffer");
  }
  SetResultCount(*out, written);
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace dircli
