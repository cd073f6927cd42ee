// Stream fields of LDAP trees: a read handle holds the attribute's value; what a write handle takes replaces the attribute in one modify once it is closed.
#include <algorithm>

#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap/ldap_pool.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap/ldap_write.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_session.h"
#include "dircli/ldap_update.h"
#include "dircli/names.h"
#include "dircli/stream_handles.h"

namespace dircli {
namespace {

// The attribute takes data whole, on the writer's thread and its own pooled connection: the
// opener's context belongs to the opener's thread.
Status ReplaceStream(const TreeConfig& tree, const std::string& dn, const std::string& attribute,
                     std::string_view data) {
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, ldap::Acquire(tree.name, ServerConfigOf(tree)));
  return ldap::ModifyEntry(
      *conn, dn, {{ldap::Change::Op::kReplace, attribute, {std::string(data)}}});
}

// Whether one of an entry's layouts (by its classes) allows the field.
bool ClassesAllow(const LdapSchemaMap& map, const ldap::LdapEntry& entry,
                  const store::FieldTypeDef& f) {
  const ldap::LdapAttribute* classes = entry.Find(ldap::kObjectClassAttribute);
  if (!classes) return false;
  const std::string field = Lower(f.name);
  return std::any_of(classes->values.begin(), classes->values.end(), [&](const std::string& c) {
    const LdapLayout* layout = map.LayoutByClass(c);
    return layout && map.schema().layouts[layout->layout].allowed.count(field) > 0;
  });
}

}  // namespace

Status LdapBackendImpl::OpenStream(Context& ctx, const char* name, const char* field_name,
                                   uint32_t flags, int32_t* handle) {
  const bool write = flags == KR_STREAM_WRITE;
  KR_ASSIGN_OR_RETURN(LdapNaming naming, LdapNamingOf(ctx));
  KR_ASSIGN_OR_RETURN(std::string dn, naming.Dn(name));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  const store::FieldTypeDef* f = map->schema().Field(field_name);
  if (!f) return Status::Error(KR_ERR_FIELD_NOT_FOUND, std::string("no field type ") + field_name);
  if (f->syntax != KR_SYN_STREAM)
    return Status::Error(KR_ERR_SYNTAX_VIOLATION, f->name + " is not a stream");
  const std::string attribute = map->FieldOf(*f).attribute;

  ldap::SearchRequest request;
  request.base = dn;
  request.attributes = {write ? std::string(ldap::kObjectClassAttribute) : attribute};
  request.deref = ctx.FollowsAliases() && !write ? LDAP_DEREF_FINDING : LDAP_DEREF_NEVER;
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(ldap::SearchAnswer answer, ldap::SearchWhole(*conn, request, "reading " + dn));
  if (answer.entries.empty()) return Status::Error(KR_ERR_ENTRY_NOT_FOUND, dn + ": no such entry");
  const ldap::LdapEntry& entry = answer.entries.front();

  if (!write) {
    const ldap::LdapAttribute* held = entry.Find(attribute);
    if (!held || held->values.empty())
      return Status::Error(KR_ERR_NO_FIELD_DATA, "the entry has no stream " + f->name);
    KR_ASSIGN_OR_RETURN(int fd, OpenStreamReadHandle(held->values.front()));
    *handle = fd;
    return Status::Ok();
  }
  // As on the store, a stream opens for writing only on an entry that may hold it; the
  // server's other refusals (rights) come at the close.
  if (!ClassesAllow(*map, entry, *f))
    return Status::Error(KR_ERR_ILLEGAL_FIELD, f->name + " is not a field of this entry");
  KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
  KR_ASSIGN_OR_RETURN(int fd, OpenStreamWriteHandle([tree = *tree, dn = entry.dn.empty() ? dn : entry.dn,
                                                     attribute](std::string_view data) {
                        return ReplaceStream(tree, dn, attribute, data);
                      }));
  *handle = fd;
  return Status::Ok();
}

}  // namespace dircli
