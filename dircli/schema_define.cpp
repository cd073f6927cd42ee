// Schema changes: defining and removing layouts and field types, and adding optional fields to a layout.
#include "dircli/call_trace.h"
#include "dircli/schema_defs.h"
#include "dircli/session.h"
#include "dircli/store_backend.h"
#include "dircli/value_codec.h"

using namespace dircli;

namespace {

// Changes the stored schema on behalf of the exported calls at the end. An exported call checks
// its plain arguments and hands over to the context's backend, whose method opens a writing
// session, requires tree supervisor rights and tests the change against the session's schema. Only
// then does it write rows, announce them with SchemaChanged and commit. An error on the way
// returns before Commit, so the order of these steps is what keeps a refused change out of the
// store.
Status CheckSchemaName(const char* name) {
  if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
  std::string n = Trim(name);
  // The limits apply to the trimmed name, and a length equal to KR_MAX_SCHEMA_NAME_BYTES is
  // already too long. For example, " A.B " is trimmed to "A.B" and then refused for its dot, the
  // character that joins names in a DN.
  if (n.empty() || n.size() >= KR_MAX_SCHEMA_NAME_BYTES ||
      n.find_first_of(".=\\") != std::string::npos) {
    return Status::Error(KR_ERR_ILLEGAL_NAME, "illegal schema name");
  }
  return Status::Ok();
}

// Step gives false both for no row and for a failed statement, so the status is checked before the
// answer is trusted; otherwise a database error would read as "not in use" and let a removal
// through.
Result<bool> Exists(store::Db& db, const char* sql, int64_t id) {
  store::Stmt s = db.Prepare(sql);
  s.Bind(1, id);
  bool found = s.Step();
  KR_RETURN_IF_ERROR(s.status());
  return found;
}

Result<bool> NameUsed(store::Db& db, const char* sql, std::string_view name) {
  store::Stmt s = db.Prepare(sql);
  s.Bind(1, name);
  bool found = s.Step();
  KR_RETURN_IF_ERROR(s.status());
  return found;
}

// Stores one member of one list: list is the store::ItemList number and seq the member's place in
// that list, counted from 0.
Status InsertItem(store::Db& db, int64_t layout, int list, int64_t seq, std::string_view name) {
  return db.Prepare("INSERT INTO layout_item(layout, list, seq, name) VALUES(?1, ?2, ?3, ?4)")
      .Bind(1, layout)
      .Bind(2, list)
      .Bind(3, seq)
      .Bind(4, name)
      .Run();
}

}  // namespace

namespace dircli {

// Reads the request as a stream in which a kItemList item opens the next list and a kItem adds to
// the open one. Two markers followed by "Top" leave list 0 empty and put "Top" in list 1. Lists
// whose marker does not come stay empty.
Result<LayoutLists> LayoutListsOf(KrBufferHandle request) {
  Buffer* buf = FindBuffer(request);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown request buffer");
  if (buf->operation != KR_OP_DEFINE_LAYOUT)
    return Status::Error(KR_ERR_INVALID_REQUEST, "not a layout definition");
  LayoutLists lists;
  int list = -1;
  KR_RETURN_IF_ERROR(ForEachItem(*buf, [&](const RawItem& item) -> Status {
    if (item.tag == Tag::kItemList) {
      // A sixth marker would make list 5, one past the array, so it is refused before any item can
      // be stored there.
      if (++list >= 5) return Status::Error(KR_ERR_INVALID_REQUEST, "a layout has five item lists");
      return Status::Ok();
    }
    ItemReader in(item.payload);
    std::string_view text;
    // While list is still -1 no marker has come, and the item must be refused before lists is
    // indexed with it.
    if (item.tag != Tag::kItem || list < 0 || !in.Text(&text))
      return Status::Error(KR_ERR_INVALID_REQUEST, "damaged definition");
    lists[list].emplace_back(text);
    return Status::Ok();
  }));
  return lists;
}

// Expects name and def to be non-null, which KrDSDefineLayout has checked. The request is decoded
// before the session starts, so a damaged one is refused without opening a transaction.
Status StoreBackendImpl::DefineLayout(Context& ctx, const char* name, const KrLayoutDefRecord* def,
                                      KrBufferHandle request) {
  KR_ASSIGN_OR_RETURN(LayoutLists lists, LayoutListsOf(request));

  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_RETURN_IF_ERROR(session.RequireTreeSupervisor());
  const store::Schema& schema = session.schema();
  // CheckSchemaName trimmed only its own copy, so the name is trimmed again here before it is
  // looked up and stored.
  std::string layout_name = Trim(name);
  if (schema.Layout(layout_name))
    return Status::Error(KR_ERR_LAYOUT_EXISTS, layout_name + " exists");
  // A definition without a base gets Top, added before the checks so that it is looked up like a
  // base the caller named.
  if (lists[store::kBaseList].empty()) lists[store::kBaseList].push_back("Top");
  // These two lists name layouts and the next three name field types. The schema does not hold the
  // new layout yet, so a definition that lists itself here is refused as not found.
  for (int l : {store::kBaseList, store::kContainmentList}) {
    for (const std::string& n : lists[l]) {
      if (!schema.Layout(n)) return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, "no layout " + n);
    }
  }
  for (int l : {store::kNamingList, store::kMandatoryList, store::kOptionalList}) {
    for (const std::string& n : lists[l]) {
      if (!schema.Field(n)) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no field type " + n);
    }
  }
  store::Db& db = session.store().db();
  // Only the container and creatable bits come from the caller: a defined layout is removable.
  uint32_t flags = def->flags & (KR_LAYOUT_CONTAINER | KR_LAYOUT_CREATABLE);
  KR_RETURN_IF_ERROR(db.Prepare("INSERT INTO layout(name, flags) VALUES(?1, ?2)")
                         .Bind(1, layout_name)
                         .Bind(2, flags)
                         .Run());
  // The id must be read before the items go in, since their inserts change the last insert id.
  int64_t id = db.LastInsertId();
  // The loop index is stored as the list number, which the removal queries rely on: 0 is the base
  // list and 2 and up hold field names.
  for (int l = 0; l < 5; ++l) {
    for (size_t i = 0; i < lists[l].size(); ++i)
      KR_RETURN_IF_ERROR(InsertItem(db, id, l, int64_t(i), lists[l][i]));
  }
  // This comes before Commit so that a failure here also keeps the new rows from being committed.
  KR_RETURN_IF_ERROR(session.store().SchemaChanged());
  return session.Commit();
}

// Refuses a layout of the base schema, one that entries still use and one that another layout is
// based on, and deletes only after all three tests.
Status StoreBackendImpl::RemoveLayout(Context& ctx, const char* name) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_RETURN_IF_ERROR(session.RequireTreeSupervisor());
  const store::LayoutDef* layout = session.schema().Layout(Trim(name));
  if (!layout) return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, std::string("no layout ") + name);
  if (layout->base_schema())
    return Status::Error(KR_ERR_NOT_REMOVABLE, layout->name + " belongs to the base schema");
  store::Db& db = session.store().db();
  KR_ASSIGN_OR_RETURN(bool has_entries,
                      Exists(db, "SELECT 1 FROM entry WHERE layout = ?1 LIMIT 1", layout->id));
  if (has_entries) return Status::Error(KR_ERR_IN_USE, layout->name + " has entries");
  // List 0 is the base list. The query takes the schema's spelling of the name, not the caller's,
  // which may carry blanks around it.
  KR_ASSIGN_OR_RETURN(
      bool is_base,
      NameUsed(db, "SELECT 1 FROM layout_item WHERE name = ?1 AND list = 0 LIMIT 1", layout->name));
  if (is_base) return Status::Error(KR_ERR_IN_USE, "another layout is based on " + layout->name);
  // The item rows refer to the layout by its id, so they go first; left behind, they would belong
  // to no layout.
  KR_RETURN_IF_ERROR(
      db.Prepare("DELETE FROM layout_item WHERE layout = ?1").Bind(1, layout->id).Run());
  KR_RETURN_IF_ERROR(db.Prepare("DELETE FROM layout WHERE id = ?1").Bind(1, layout->id).Run());
  KR_RETURN_IF_ERROR(session.store().SchemaChanged());
  return session.Commit();
}

// Adds all the requested fields or none: a name refused halfway returns before Commit, although
// rows for earlier names were already inserted.
Status StoreBackendImpl::AddOptionalFields(Context& ctx, const char* layout_name,
                                           KrBufferHandle request) {
  Buffer* buf = FindBuffer(request);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown request buffer");
  if (buf->operation != KR_OP_ADD_OPTIONAL_FIELDS)
    return Status::Error(KR_ERR_INVALID_REQUEST, "not an optional fields request");
  std::vector<std::string> fields;
  KR_RETURN_IF_ERROR(ForEachItem(*buf, [&](const RawItem& item) -> Status {
    ItemReader in(item.payload);
    std::string_view text;
    // Both tags are accepted, so a list built from field names and one built from plain items work
    // alike.
    if ((item.tag != Tag::kFieldName && item.tag != Tag::kItem) || !in.Text(&text)) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "damaged request");
    }
    fields.emplace_back(text);
    return Status::Ok();
  }));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_RETURN_IF_ERROR(session.RequireTreeSupervisor());
  const store::LayoutDef* layout = session.schema().Layout(Trim(layout_name));
  if (!layout)
    return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, std::string("no layout ") + layout_name);
  // The layout was read before any insert and does not see the new rows, so names repeated within
  // the request are caught here. For "Title" and "title", both lowered to "title", the second
  // insert into the set fails and the call reports KR_ERR_FIELD_EXISTS.
  std::unordered_set<std::string> added;
  // New items continue the numbering of the optional list: with three present, numbered 0 to 2,
  // the next two get 3 and 4.
  int64_t seq = static_cast<int64_t>(layout->lists[store::kOptionalList].size());
  for (const std::string& f : fields) {
    const store::FieldTypeDef* def = session.schema().Field(f);
    if (!def) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no field type " + f);
    if (layout->allowed.count(Lower(def->name)) || !added.insert(Lower(def->name)).second) {
      return Status::Error(KR_ERR_FIELD_EXISTS,
                           def->name + " is already a field of " + layout->name);
    }
    // The field type's own spelling is stored, not the one in the request.
    KR_RETURN_IF_ERROR(
        InsertItem(session.store().db(), layout->id, store::kOptionalList, seq++, def->name));
  }
  KR_RETURN_IF_ERROR(session.store().SchemaChanged());
  return session.Commit();
}

// Expects a checked name, a non-null def and a known syntax, all tested by KrDSDefineFieldType.
Status StoreBackendImpl::DefineFieldType(Context& ctx, const char* name,
                                         const KrFieldTypeDefRecord* def) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_RETURN_IF_ERROR(session.RequireTreeSupervisor());
  std::string field_name = Trim(name);
  if (session.schema().Field(field_name))
    return Status::Error(KR_ERR_FIELD_EXISTS, field_name + " exists");
  // A limit of 0xFFFFFFFF is stored as 0, and FieldTypeBlock turns 0 back into 0xFFFFFFFF when the
  // definition is read. A given 0 therefore reads back as 0xFFFFFFFF too, while 64 stays 64.
  uint32_t upper = def->upperLimit == 0xFFFFFFFFu ? 0 : def->upperLimit;
  // Of the caller's flags only the single-valued bit is kept, so a caller cannot mark its own type
  // KR_FIELD_NOT_REMOVABLE, which would make RemoveFieldType refuse it.
  KR_RETURN_IF_ERROR(
      session.store()
          .db()
          .Prepare("INSERT INTO field_type(name, flags, syntax, lower_limit, upper_limit) "
                   "VALUES(?1, ?2, ?3, ?4, ?5)")
          .Bind(1, field_name)
          .Bind(2, def->flags & KR_FIELD_SINGLE_VALUED)
          .Bind(3, def->syntax)
          .Bind(4, def->lowerLimit)
          .Bind(5, upper)
          .Run());
  KR_RETURN_IF_ERROR(session.store().SchemaChanged());
  return session.Commit();
}

Status StoreBackendImpl::RemoveFieldType(Context& ctx, const char* name) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_RETURN_IF_ERROR(session.RequireTreeSupervisor());
  const store::FieldTypeDef* f = session.schema().Field(Trim(name));
  if (!f) return Status::Error(KR_ERR_FIELD_NOT_FOUND, std::string("no field type ") + name);
  if (f->flags & KR_FIELD_NOT_REMOVABLE)
    return Status::Error(KR_ERR_NOT_REMOVABLE, f->name + " belongs to the base schema");
  store::Db& db = session.store().db();
  // Lists 2 and up are the naming, mandatory and optional lists. Lists 0 and 1 hold layout names,
  // so a layout that merely shares the field type's name does not block the removal.
  KR_ASSIGN_OR_RETURN(
      bool named,
      NameUsed(db, "SELECT 1 FROM layout_item WHERE name = ?1 AND list >= 2 LIMIT 1", f->name));
  if (named) return Status::Error(KR_ERR_IN_USE, "a layout names " + f->name);
  // Values refer to their field type by id; deleting it while some remain would leave them without
  // a definition.
  KR_ASSIGN_OR_RETURN(bool holds,
                      Exists(db, "SELECT 1 FROM value WHERE field = ?1 LIMIT 1", f->id));
  if (holds) return Status::Error(KR_ERR_IN_USE, f->name + " holds values");
  KR_RETURN_IF_ERROR(db.Prepare("DELETE FROM field_type WHERE id = ?1").Bind(1, f->id).Run());
  KR_RETURN_IF_ERROR(session.store().SchemaChanged());
  return session.Commit();
}

}  // namespace dircli

extern "C" {

KrResult KrDSDefineLayout(KrContextHandle context, const char* name, const KrLayoutDefRecord* def,
                          KrBufferHandle request) {
  KR_TRACE_CALL(KrDSDefineLayout, context, name, def, request);
  return WithContext(context, [&](Context& ctx) -> Status {
    // Only the form of the name is judged here; whether it is taken depends on the schema and is
    // left to the backend.
    KR_RETURN_IF_ERROR(CheckSchemaName(name));
    if (!def) return Status::Error(KR_ERR_INVALID_REQUEST, "no definition record");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->DefineLayout(ctx, name, def, request);
  });
}

KrResult KrDSRemoveLayout(KrContextHandle context, const char* name) {
  KR_TRACE_CALL(KrDSRemoveLayout, context, name);
  return WithContext(context, [&](Context& ctx) -> Status {
    // A null test is enough for a removal, since an ill-formed name is simply not found.
    if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->RemoveLayout(ctx, name);
  });
}

KrResult KrDSAddOptionalFields(KrContextHandle context, const char* layoutName,
                               KrBufferHandle request) {
  KR_TRACE_CALL(KrDSAddOptionalFields, context, layoutName, request);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!layoutName) return Status::Error(KR_ERR_INVALID_REQUEST, "no layout name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->AddOptionalFields(ctx, layoutName, request);
  });
}

KrResult KrDSDefineFieldType(KrContextHandle context, const char* name,
                             const KrFieldTypeDefRecord* def) {
  KR_TRACE_CALL(KrDSDefineFieldType, context, name, def);
  return WithContext(context, [&](Context& ctx) -> Status {
    KR_RETURN_IF_ERROR(CheckSchemaName(name));
    if (!def) return Status::Error(KR_ERR_INVALID_REQUEST, "no definition record");
    // The syntax is tested before a backend is chosen, so backends can count on a known one.
    if (!IsKnownSyntax(def->syntax))
      return Status::Error(KR_ERR_SYNTAX_VIOLATION, "unknown syntax");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->DefineFieldType(ctx, name, def);
  });
}

KrResult KrDSRemoveFieldType(KrContextHandle context, const char* name) {
  KR_TRACE_CALL(KrDSRemoveFieldType, context, name);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->RemoveFieldType(ctx, name);
  });
}

}  // extern "C"
