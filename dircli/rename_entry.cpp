// Renaming entries in place and moving them under another parent, keeping their naming values right.
#include "dircli/call_trace.h"
#include "dircli/field_values.h"
#include "dircli/store_backend.h"
#include "dircli/value_codec.h"

using namespace dircli;

namespace {

// The new relative name of a rename: a relative name, or a name under the same parent.
Result<Rdn> NewRdn(Session& session, const store::EntryRow& entry, const char* new_name) {
  // With new_name "CN=B.OU=X.O=Org" the first part, CN=B, is the new name and the rest is joined
  // again to "OU=X.O=Org", which must lead to the parent the entry already has. A single part such
  // as "CN=B" skips that check.
  KR_ASSIGN_OR_RETURN(std::vector<Rdn> parts, SplitDn(new_name));
  if (parts.empty()) return Status::Error(KR_ERR_ILLEGAL_NAME, "empty new name");
  if (parts.size() > 1) {
    std::string parent_dn;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (!parent_dn.empty()) parent_dn += '.';
      parent_dn += parts[i].text;
    }
    // The parent is compared by id, not by text, so another spelling that resolves to the same
    // entry is accepted. A parent that does not resolve gets the same error as a different one.
    auto parent = session.Resolve(parent_dn, false);
    if (!parent.ok() || parent->id != entry.parent) {
      return Status::Error(KR_ERR_ILLEGAL_NAME, "a rename keeps the parent; use a move");
    }
  }
  return parts.front();
}

}  // namespace

namespace dircli {

// Runs every check and both writes in one write transaction, so the name found free among the
// siblings is still free when it is written.
Status StoreBackendImpl::RenameEntry(Context& ctx, const char* name, const char* new_name,
                                     uint32_t remove_old_name) {
  const bool drop_old = remove_old_name != 0;
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
  KR_RETURN_IF_ERROR(session.RequireEntryRight(entry, rights::kEntryRename));
  // Parent 0 marks the root. The test comes before NewRdn and the sibling lookup, since both work
  // from entry.parent.
  if (entry.parent == 0)
    return Status::Error(KR_ERR_INVALID_REQUEST, "the tree root cannot be renamed");
  KR_ASSIGN_OR_RETURN(Rdn rdn, NewRdn(session, entry, new_name));
  KR_ASSIGN_OR_RETURN(Rdn old_rdn, ParseRdn(entry.rdn));
  // A change of case only, CN=bob to CN=Bob, can find the entry itself here; the id comparison
  // lets that pass and refuses only another entry.
  if (auto other = session.store().Child(entry.parent, rdn.text);
      other.ok() && other->id != entry.id) {
    return Status::Error(KR_ERR_ENTRY_EXISTS, rdn.text + " already exists");
  }
  // Names compare without regard to case: a new case keeps every name that names the entry.
  if (!EqualsNoCase(rdn.text, old_rdn.text))
    KR_RETURN_IF_ERROR(RequireTreeStaysOpen(session, entry));
  KR_RETURN_IF_ERROR(RenameNamingValues(session, entry, old_rdn, rdn, drop_old));
  // Passing the present parent makes this a change of name alone; MoveEntry uses the same call to
  // change both.
  KR_RETURN_IF_ERROR(session.store().SetParentAndName(entry, entry.parent, rdn.text));
  return session.Commit();
}

Status StoreBackendImpl::MoveEntry(Context& ctx, const char* name, const char* new_parent,
                                   const char* new_short) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
  // A move takes the entry away from its old place and adds it at the new one.
  KR_RETURN_IF_ERROR(session.RequireEntryRight(entry, rights::kEntryDelete));
  if (entry.parent == 0) return Status::Error(KR_ERR_INVALID_REQUEST, "the tree root cannot move");
  KR_ASSIGN_OR_RETURN(store::EntryRow parent, session.Resolve(new_parent, false));
  KR_RETURN_IF_ERROR(session.RequireEntryRight(parent, rights::kEntryAdd));
  // Moving OU=A under OU=B.OU=A would make a loop of parents that no longer reaches the root.
  KR_ASSIGN_OR_RETURN(bool below_itself, session.store().IsWithin(parent.id, entry.id));
  if (below_itself)
    return Status::Error(KR_ERR_MOVE_INTO_SUBTREE, "an entry cannot move below itself");

  const store::Schema& schema = session.schema();
  const store::LayoutDef* layout = schema.LayoutById(entry.layout);
  const store::LayoutDef* parent_layout = schema.LayoutById(parent.layout);
  // A layout id the schema does not know gives null and is refused like a forbidden place; the
  // null tests must stay ahead of the calls through the pointers.
  if (!layout || !parent_layout || !parent_layout->container() ||
      !layout->MayStandIn(Lower(parent_layout->name))) {
    return Status::Error(KR_ERR_ILLEGAL_CONTAINMENT,
                         "the layout may not stand under the new parent");
  }
  KR_ASSIGN_OR_RETURN(Rdn old_rdn, ParseRdn(entry.rdn));
  // A null or empty new_short keeps the present name.
  Rdn rdn = old_rdn;
  if (new_short && *new_short) {
    KR_ASSIGN_OR_RETURN(rdn, ParseRdn(new_short));
  }
  if (auto other = session.store().Child(parent.id, rdn.text);
      other.ok() && other->id != entry.id) {
    return Status::Error(KR_ERR_ENTRY_EXISTS, rdn.text + " already exists there");
  }
  // This comparison is exact, so CN=bob to CN=Bob counts as a rename: it needs the rename right
  // and rewrites the naming values.
  const bool renamed = rdn.text != old_rdn.text;
  if (renamed) KR_RETURN_IF_ERROR(session.RequireEntryRight(entry, rights::kEntryRename));
  // Needed even when the name stays, because a new parent changes the entry's full name.
  KR_RETURN_IF_ERROR(RequireTreeStaysOpen(session, entry));
  // A move has no option to keep the old naming value, so it always passes true where RenameEntry
  // passes the caller's choice.
  if (renamed) KR_RETURN_IF_ERROR(RenameNamingValues(session, entry, old_rdn, rdn, true));
  KR_RETURN_IF_ERROR(session.store().SetParentAndName(entry, parent.id, rdn.text));
  return session.Commit();
}

}  // namespace dircli

extern "C" {

KrResult KrDSRenameEntry(KrContextHandle context, const char* name, const char* newName,
                         uint32_t removeOldName) {
  KR_TRACE_CALL(KrDSRenameEntry, context, name, newName, removeOldName);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name || !newName) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->RenameEntry(ctx, name, newName, removeOldName);
  });
}

KrResult KrDSMoveEntry(KrContextHandle context, const char* name, const char* newParent,
                       const char* newShortName) {
  KR_TRACE_CALL(KrDSMoveEntry, context, name, newParent, newShortName);
  return WithContext(context, [&](Context& ctx) -> Status {
    // newShortName may be null, which MoveEntry takes as keeping the name, so only the other two
    // are required.
    if (!name || !newParent) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->MoveEntry(ctx, name, newParent, newShortName);
  });
}

}  // extern "C"
