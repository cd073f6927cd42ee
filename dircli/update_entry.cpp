// Adding, modifying and removing entries, with the schema checks that keep every entry valid.
#include <algorithm>
#include <unordered_map>

#include "dircli/call_trace.h"
#include "dircli/field_values.h"
#include "dircli/store_backend.h"
#include "dircli/value_codec.h"

using namespace dircli;

Result<std::vector<RequestPart>> dircli::ParseRequest(KrBufferHandle handle, uint32_t operation) {
  Buffer* buf = FindBuffer(handle);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown request buffer");
  if (buf->operation != operation)
    return Status::Error(KR_ERR_INVALID_REQUEST, "request of another operation");
  std::vector<RequestPart> parts;
  KR_RETURN_IF_ERROR(ForEachItem(*buf, [&](const RawItem& item) -> Status {
    ItemReader in(item.payload);
    std::string_view name;
    RequestPart part;
    switch (item.tag) {
      case Tag::kFieldName:
        if (!in.Text(&name)) break;
        part.field = std::string(name);
        parts.push_back(std::move(part));
        return Status::Ok();
      case Tag::kChange:
        if (!in.U32(&part.change) || !in.Text(&name)) break;
        part.field = std::string(name);
        parts.push_back(std::move(part));
        return Status::Ok();
      case Tag::kValue: {
        RequestValue v;
        if (parts.empty() || !in.U32(&v.syntax)) break;
        v.bytes = std::string(in.Rest());
        parts.back().values.push_back(std::move(v));
        return Status::Ok();
      }
      default: break;
    }
    return Status::Error(KR_ERR_INVALID_REQUEST, "damaged request");
  }));
  return parts;
}

namespace {

// The lowered form of a name in a buffer of the calling thread, good until its next call: the
// checks of every add compare lowered names without making a string for each.
const std::string& LoweredName(std::string_view name) {
  thread_local std::string lowered;
  lowered.clear();
  AppendLower(&lowered, name);
  return lowered;
}

// An entry's fields while a request is applied to them. An edit made from a schema alone (no
// session) checks values that need no tree, and cannot write.
class EntryEdit {
 public:
  EntryEdit(Session& session, const store::LayoutDef& layout,
            std::vector<RefusedValue>* refused = nullptr)
      : session_(&session), schema_(session.schema()), layout_(layout), refused_(refused) {}
  EntryEdit(const store::Schema& schema, const store::LayoutDef& layout,
            std::vector<RefusedValue>* refused)
      : schema_(schema), layout_(layout), refused_(refused) {}

  // The schema of the session's transaction, which outlives the edit.
  const store::Schema& schema() const { return schema_; }

  // Room for this many fields without moving the ones held.
  void Reserve(size_t fields) { slots_.reserve(fields); }

  void Load(std::vector<FieldValues> fields) {
    // EntryFields gives them in field order, which slots_ keeps.
    for (FieldValues& f : fields) Slot(*f.field).values = std::move(f.values);
  }

  Status CheckAllowed(const store::FieldTypeDef& f) const {
    if (f.id == schema_.object_class_field || layout_.Allows(f.id)) {
      return Status::Ok();
    }
    return Status::Error(KR_ERR_ILLEGAL_FIELD, f.name + " is not a field of " + layout_.name);
  }

  // Adds a value; a present value is an error unless quiet. A value from the request
  // (refusable) that fails its own checks goes to the refused list when there is one.
  Status Add(const store::FieldTypeDef& f, uint32_t syntax, std::string_view bytes, bool quiet,
             bool refusable = false) {
    KR_RETURN_IF_ERROR(CheckAllowed(f));
    return AddAllowed(f, syntax, bytes, quiet, refusable);
  }

  // Add for a field already found allowed (once per request part, not once per value).
  Status AddAllowed(const store::FieldTypeDef& f, uint32_t syntax, std::string_view bytes,
                    bool quiet, bool refusable) {
    auto stored = session_ ? StoredValueOf(*session_, f, syntax, bytes)
                           : StoredValueWithoutTree(f, syntax, bytes);
    if (!stored.ok() && refusable && refused_) {
      // The value alone is left out; the checks of the entry as a whole still apply.
      refused_->push_back({f.name, std::string(bytes), stored.status()});
      return Status::Ok();
    }
    KR_ASSIGN_OR_RETURN(store::StoredValue v, std::move(stored));
    FieldSlot& slot = Slot(f);
    // The first value of a field equals none: its key waits until another value needs it.
    if (!slot.values.empty()) {
      std::string key = StoredMatchKey(f, v);
      if (slot.Find(key) != slot.values.size()) {
        if (quiet) return Status::Ok();
        return Status::Error(KR_ERR_VALUE_EXISTS, "value of " + f.name + " already exists");
      }
      slot.values.push_back(std::move(v));
      slot.AddKey(std::move(key));  // Find made the keys of every value before it
    } else {
      slot.values.push_back(std::move(v));
    }
    slot.changed = true;
    return Status::Ok();
  }

  Status Remove(const store::FieldTypeDef& f, const RequestValue& rv) {
    KR_ASSIGN_OR_RETURN(store::StoredValue v, StoredValueOf(*session_, f, rv.syntax, rv.bytes));
    FieldSlot& slot = Slot(f);
    size_t at = slot.Find(StoredMatchKey(f, v));
    if (at == slot.values.size())
      return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no such value of " + f.name);
    slot.Erase(at);
    slot.changed = true;
    return Status::Ok();
  }

  void Clear(const store::FieldTypeDef& f) {
    FieldSlot& slot = Slot(f);
    slot.values.clear();
    slot.keys.clear();
    slot.index.clear();
    slot.changed = true;
  }

  // Adds the naming value of a relative name when the field lacks it.
  Status EnsureNamingValue(const Rdn& rdn) {
    const store::FieldTypeDef* f = schema_.Field(rdn.field);
    if (!f || !layout_.Names(LoweredName(rdn.field))) {
      return Status::Error(KR_ERR_ILLEGAL_NAME,
                           rdn.field + " does not name entries of " + layout_.name);
    }
    if (!IsTextSyntax(f->syntax) || f->syntax == KR_SYN_DIST_NAME) {
      return Status::Error(KR_ERR_ILLEGAL_NAME, rdn.field + " cannot name entries");
    }
    return Add(*f, f->syntax, rdn.value, true);
  }

  bool HasNamingValue(const Rdn& rdn) {
    const store::FieldTypeDef* f = schema_.Field(rdn.field);
    if (!f) return false;
    FieldSlot& slot = Slot(*f);
    return slot.Find(MatchKey(f->syntax, rdn.value)) != slot.values.size();
  }

  // Single values and mandatory fields, over the fields changed (all = every field).
  Status Validate(bool all) {
    for (const FieldSlot& slot : slots_) {
      if (!all && !slot.changed) continue;
      if (slot.field->single_valued() && slot.values.size() > 1) {
        return Status::Error(KR_ERR_SINGLE_VALUED, slot.field->name + " may have only one value");
      }
    }
    for (size_t i = 0; i < layout_.mandatory.size(); ++i) {
      int64_t id = layout_.mandatory_ids[i];
      if (id == 0) continue;  // no such field type
      const FieldSlot* slot = Existing(id);
      if (!slot || slot->values.empty()) {
        return Status::Error(KR_ERR_MISSING_MANDATORY,
                             layout_.mandatory[i] + " is mandatory for " + layout_.name);
      }
    }
    return Status::Ok();
  }

  // Writes the changed fields, or with fresh every field of a new entry, which holds nothing yet
  // (so nothing is there to replace).
  Status Write(int64_t entry, bool fresh) {
    store::Store& st = session_->store();
    if (fresh) {
      // Reused by every add of the thread; it holds views of this edit's values only while
      // the insert runs.
      thread_local std::vector<store::Store::FieldRows> rows;
      rows.clear();
      for (const FieldSlot& slot : slots_) {
        if (!slot.values.empty() && Stored(slot)) rows.push_back({slot.field->id, slot.values});
      }
      Status inserted = st.InsertNewValues(entry, rows);
      rows.clear();
      return inserted;
    }
    for (const FieldSlot& slot : slots_) {
      if (!slot.changed) continue;
      int64_t id = slot.field->id;
      KR_RETURN_IF_ERROR(st.ReplaceField(entry, id, slot.values));
      if (slot.field->syntax == KR_SYN_STREAM && slot.values.empty()) {
        KR_RETURN_IF_ERROR(st.db()
                               .Prepare("DELETE FROM stream WHERE entry = ?1 AND field = ?2")
                               .Bind(1, entry)
                               .Bind(2, id)
                               .Run());
      }
    }
    return Status::Ok();
  }

  bool changed() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const FieldSlot& s) { return s.changed; });
  }

  // The values a new entry stores, in field order; the edit is spent.
  void TakeValues(std::vector<store::StoredValue>* out) {
    for (FieldSlot& slot : slots_) {
      if (!Stored(slot)) continue;
      for (store::StoredValue& v : slot.values) out->push_back(std::move(v));
    }
  }

 private:
  // One field's values with their match keys, kept side by side; keys of loaded values are
  // made on first need. A field of many values also finds its keys by hash, so that adding n
  // values one by one costs n lookups, not n * n / 2 comparisons.
  struct FieldSlot {
    static constexpr size_t kIndexFrom = 32;

    const store::FieldTypeDef* field = nullptr;
    std::vector<store::StoredValue> values;
    std::vector<std::string> keys;
    std::unordered_map<std::string, size_t> index;  // key to its first place, from kIndexFrom keys
    bool changed = false;

    // The place of the first value whose key is key; values.size() when none has it.
    size_t Find(const std::string& key) {
      while (keys.size() < values.size()) AddKey(StoredMatchKey(*field, values[keys.size()]));
      if (keys.size() < kIndexFrom) {
        return static_cast<size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
      }
      auto it = index.find(key);
      return it == index.end() ? values.size() : it->second;
    }

    // The key of values[keys.size()].
    void AddKey(std::string key) {
      keys.push_back(std::move(key));
      if (keys.size() == kIndexFrom) {
        Reindex();
      } else if (keys.size() > kIndexFrom) {
        index.emplace(keys.back(), keys.size() - 1);
      }
    }

    // Takes out the value at (keys made); the places after it move, so the index is made again.
    void Erase(size_t at) {
      values.erase(values.begin() + static_cast<ptrdiff_t>(at));
      keys.erase(keys.begin() + static_cast<ptrdiff_t>(at));
      Reindex();
    }

    void Reindex() {
      index.clear();
      if (keys.size() < kIndexFrom) return;
      for (size_t i = 0; i < keys.size(); ++i) index.emplace(keys[i], i);
    }
  };

  // "Object Class" is the entry's layout, and stored as such (store::Store::LoadValues). A
  // new entry's values of it were checked all the same.
  bool Stored(const FieldSlot& slot) const { return slot.field->id != schema_.object_class_field; }

  // A handful of fields per entry: a sorted vector beats a tree of nodes.
  FieldSlot& Slot(const store::FieldTypeDef& f) {
    auto it = std::lower_bound(slots_.begin(), slots_.end(), f.id,
                               [](const FieldSlot& s, int64_t id) { return s.field->id < id; });
    if (it == slots_.end() || it->field->id != f.id) {
      it = slots_.insert(it, FieldSlot{});
      it->field = &f;
    }
    return *it;
  }
  const FieldSlot* Existing(int64_t id) const {
    auto it = std::lower_bound(slots_.begin(), slots_.end(), id,
                               [](const FieldSlot& s, int64_t v) { return s.field->id < v; });
    return it != slots_.end() && it->field->id == id ? &*it : nullptr;
  }

  Session* session_ = nullptr;
  const store::Schema& schema_;
  const store::LayoutDef& layout_;
  std::vector<RefusedValue>* refused_;
  std::vector<FieldSlot> slots_;  // by field id
};

Result<const store::FieldTypeDef*> FieldNamed(const store::Schema& schema,
                                              const std::string& name) {
  const store::FieldTypeDef* f = schema.Field(name);
  if (!f) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no field type " + name);
  return f;
}

Status EntryExists(const Rdn& rdn) {
  return Status::Error(KR_ERR_ENTRY_EXISTS, rdn.text + " already exists");
}

// An add that exists answers KR_ERR_ENTRY_EXISTS before any other failure. The name is looked
// up only once a check has failed: an add that passes them learns it from the unique name.
Status UnlessExists(Session& session, const store::EntryRow& parent, const Rdn& rdn,
                    Status failure) {
  auto existing = session.store().Child(parent.id, rdn.text);
  if (existing.ok()) return EntryExists(rdn);
  if (!existing.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return existing.status();
  return failure;
}

// The layout a request names for a new entry (its first "Object Class" value).
Result<const store::LayoutDef*> RequestedLayout(const store::Schema& schema,
                                                const std::vector<RequestPart>& parts) {
  const store::LayoutDef* layout = nullptr;
  for (const RequestPart& p : parts) {
    if (EqualsNoCase(p.field, "Object Class") && !p.values.empty()) {
      layout = schema.Layout(p.values.front().bytes);
      if (!layout)
        return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, "no layout " + p.values.front().bytes);
      break;
    }
  }
  if (!layout) return Status::Error(KR_ERR_MISSING_MANDATORY, "the request names no layout");
  if (!layout->creatable())
    return Status::Error(KR_ERR_NOT_CREATABLE, layout->name + " is not creatable");
  return layout;
}

// Whether an entry of layout may stand under parent.
Status CheckContainment(const store::Schema& schema, const store::EntryRow& parent,
                        const store::LayoutDef& layout) {
  const store::LayoutDef* parent_layout = schema.LayoutById(parent.layout);
  if (!parent_layout || !parent_layout->container() ||
      !layout.MayStandIn(LoweredName(parent_layout->name))) {
    return Status::Error(KR_ERR_ILLEGAL_CONTAINMENT,
                         layout.name + " may not stand under " +
                             (parent_layout ? parent_layout->name : std::string("this entry")));
  }
  return Status::Ok();
}

// The layout a new entry takes, checked against its parent.
Result<const store::LayoutDef*> NewEntryLayout(Session& session, const store::EntryRow& parent,
                                               const std::vector<RequestPart>& parts) {
  KR_ASSIGN_OR_RETURN(const store::LayoutDef* layout, RequestedLayout(session.schema(), parts));
  KR_RETURN_IF_ERROR(CheckContainment(session.schema(), parent, *layout));
  return layout;
}

// Inserts the row of a new entry that passed every check; its values follow.
Result<int64_t> InsertNewEntry(store::Store& st, const store::EntryRow& parent, const Rdn& rdn,
                               const store::LayoutDef& layout, bool count_in_parent) {
  auto id = count_in_parent ? st.InsertEntry(parent.id, rdn.text, layout.id, 0)
                            : st.InsertEntryUncounted(parent.id, rdn.text, layout.id, 0);
  if (id.status().Is(KR_ERR_ENTRY_EXISTS)) return EntryExists(rdn);
  return id;
}

// The fields of a new entry: the request's values, its layouts and its naming value.
Status CollectNewEntry(EntryEdit& edit, const store::LayoutDef& layout, const Rdn& rdn,
                       const std::vector<RequestPart>& parts) {
  const store::Schema& schema = edit.schema();
  for (const RequestPart& p : parts) {
    KR_ASSIGN_OR_RETURN(const store::FieldTypeDef* f, FieldNamed(schema, p.field));
    if (f->id == schema.object_class_field) continue;
    KR_RETURN_IF_ERROR(edit.CheckAllowed(*f));
    for (const RequestValue& v : p.values)
      KR_RETURN_IF_ERROR(edit.AddAllowed(*f, v.syntax, v.bytes, false, true));
  }
  // "Object Class" holds the layout and every layout it is based on.
  if (const store::FieldTypeDef* oc = schema.FieldById(schema.object_class_field)) {
    for (const std::string& cls : layout.ancestry) {
      KR_RETURN_IF_ERROR(edit.AddAllowed(*oc, KR_SYN_CLASS_NAME, cls, true, false));
    }
  }
  KR_RETURN_IF_ERROR(edit.EnsureNamingValue(rdn));
  return edit.Validate(true);
}

}  // namespace

namespace dircli {

Result<int64_t> AddCheckedEntry(Session& session, const store::EntryRow& parent, const Rdn& rdn,
                                const std::vector<RequestPart>& parts,
                                std::vector<RefusedValue>* refused, bool count_in_parent,
                                const store::LayoutDef** layout_taken) {
  auto layout = NewEntryLayout(session, parent, parts);
  if (!layout.ok()) return UnlessExists(session, parent, rdn, layout.status());
  EntryEdit edit(session, **layout, refused);
  // The request's fields, the layouts and the naming value, each in its own slot at most.
  edit.Reserve(parts.size() + 2);
  if (Status st = CollectNewEntry(edit, **layout, rdn, parts); !st.ok()) {
    return UnlessExists(session, parent, rdn, st);
  }
  KR_ASSIGN_OR_RETURN(int64_t id,
                      InsertNewEntry(session.store(), parent, rdn, **layout, count_in_parent));
  KR_RETURN_IF_ERROR(edit.Write(id, true));
  if (layout_taken) *layout_taken = *layout;
  return id;
}

bool PrepareNewEntry(const store::Schema& schema, const Rdn& rdn,
                     const std::vector<RequestPart>& parts, bool refusing, PreparedEntry* out) {
  *out = PreparedEntry();
  for (const RequestPart& p : parts) {
    const store::FieldTypeDef* f = schema.Field(p.field);
    if (f && f->syntax == KR_SYN_DIST_NAME && !p.values.empty()) return false;
  }
  auto layout = RequestedLayout(schema, parts);
  if (!layout.ok()) return false;
  EntryEdit edit(schema, **layout, refusing ? &out->refused : nullptr);
  edit.Reserve(parts.size() + 2);
  if (!CollectNewEntry(edit, **layout, rdn, parts).ok()) return false;
  out->values.reserve(parts.size() + (*layout)->ancestry.size());
  edit.TakeValues(&out->values);
  out->generation = schema.generation;
  out->layout = (*layout)->id;
  out->refusing = refusing;
  return true;
}

Result<int64_t> AddPreparedEntry(Session& session, const store::EntryRow& parent, const Rdn& rdn,
                                 const std::vector<RequestPart>& parts,
                                 const PreparedEntry& prepared, std::vector<RefusedValue>* refused,
                                 bool count_in_parent, const store::LayoutDef** layout_taken) {
  const store::Schema& schema = session.schema();
  const store::LayoutDef* layout = schema.LayoutById(prepared.layout);
  if (prepared.generation != schema.generation || !layout ||
      prepared.refusing != (refused != nullptr)) {
    return AddCheckedEntry(session, parent, rdn, parts, refused, count_in_parent, layout_taken);
  }
  // What the request alone decides was checked when it was made; only its place is left.
  if (Status st = CheckContainment(schema, parent, *layout); !st.ok())
    return UnlessExists(session, parent, rdn, st);
  KR_ASSIGN_OR_RETURN(int64_t id,
                      InsertNewEntry(session.store(), parent, rdn, *layout, count_in_parent));
  thread_local std::vector<store::Store::FieldRows> rows;
  rows.clear();
  const std::span<const store::StoredValue> values = prepared.values;
  for (size_t begin = 0, end = 0; begin < values.size(); begin = end) {
    for (end = begin + 1; end < values.size() && values[end].field == values[begin].field;) ++end;
    rows.push_back({values[begin].field, values.subspan(begin, end - begin)});
  }
  Status inserted = session.store().InsertNewValues(id, rows);
  rows.clear();
  KR_RETURN_IF_ERROR(inserted);
  if (refused) refused->insert(refused->end(), prepared.refused.begin(), prepared.refused.end());
  if (layout_taken) *layout_taken = layout;
  return id;
}

Status ModifyCheckedEntry(Session& session, const store::EntryRow& entry,
                          const std::vector<RequestPart>& parts,
                          std::vector<RefusedValue>* refused) {
  const store::LayoutDef* layout = session.schema().LayoutById(entry.layout);
  if (!layout) return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, "the entry's layout is gone");
  EntryEdit edit(session, *layout, refused);
  KR_ASSIGN_OR_RETURN(std::vector<FieldValues> present, EntryFields(session, entry.id));
  edit.Load(std::move(present));

  for (const RequestPart& p : parts) {
    KR_ASSIGN_OR_RETURN(const store::FieldTypeDef* f, FieldNamed(edit.schema(), p.field));
    if (f->id == edit.schema().object_class_field) {
      return Status::Error(KR_ERR_ILLEGAL_FIELD, "the layout of an entry cannot change");
    }
    switch (p.change) {
      case KR_CHANGE_CLEAR_FIELD: edit.Clear(*f); break;
      case KR_CHANGE_ADD_VALUE:
      case KR_CHANGE_ADD_EXTRA:
        KR_RETURN_IF_ERROR(edit.CheckAllowed(*f));
        for (const RequestValue& v : p.values) {
          KR_RETURN_IF_ERROR(
              edit.Add(*f, v.syntax, v.bytes, p.change == KR_CHANGE_ADD_EXTRA, true));
        }
        break;
      case KR_CHANGE_REMOVE_VALUE:
        for (const RequestValue& v : p.values) KR_RETURN_IF_ERROR(edit.Remove(*f, v));
        break;
      default: return Status::Error(KR_ERR_INVALID_REQUEST, "unknown change type");
    }
  }
  if (!edit.changed()) return Status::Ok();
  if (entry.parent != 0) {
    KR_ASSIGN_OR_RETURN(Rdn rdn, ParseRdn(entry.rdn));
    if (!edit.HasNamingValue(rdn)) {
      return Status::Error(KR_ERR_ILLEGAL_NAME,
                           "the naming value " + rdn.text + " cannot be removed");
    }
  }
  KR_RETURN_IF_ERROR(edit.Validate(false));
  KR_RETURN_IF_ERROR(edit.Write(entry.id, false));
  return session.store().Touch(entry.id);
}

// Shared with renames and moves: the naming value of a new relative name.
Status RenameNamingValues(Session& session, const store::EntryRow& entry, const Rdn& old_rdn,
                          const Rdn& new_rdn, bool drop_old) {
  const store::LayoutDef* layout = session.schema().LayoutById(entry.layout);
  if (!layout) return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, "the entry's layout is gone");
  EntryEdit edit(session, *layout);
  KR_ASSIGN_OR_RETURN(std::vector<FieldValues> present, EntryFields(session, entry.id));
  edit.Load(std::move(present));
  KR_RETURN_IF_ERROR(edit.EnsureNamingValue(new_rdn));
  if (drop_old &&
      !(EqualsNoCase(old_rdn.field, new_rdn.field) &&
        MatchKey(KR_SYN_CI_STRING, old_rdn.value) == MatchKey(KR_SYN_CI_STRING, new_rdn.value))) {
    if (const store::FieldTypeDef* f = session.schema().Field(old_rdn.field)) {
      if (edit.HasNamingValue(old_rdn)) {
        KR_RETURN_IF_ERROR(edit.Remove(*f, RequestValue{f->syntax, old_rdn.value}));
      }
    }
  }
  KR_RETURN_IF_ERROR(edit.Validate(false));
  return edit.Write(entry.id, false);
}

Status StoreBackendImpl::AddEntry(Context& ctx, const char* name, int32_t* iteration,
                                  KrBufferHandle request) {
  KR_ASSIGN_OR_RETURN(std::vector<RequestPart> parts, ParseRequest(request, KR_OP_ADD_ENTRY));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_ASSIGN_OR_RETURN(auto place, session.ResolveParent(name));
  KR_RETURN_IF_ERROR(RequireAddRights(session, place.first, parts));
  KR_RETURN_IF_ERROR(AddCheckedEntry(session, place.first, place.second, parts, nullptr).status());
  KR_RETURN_IF_ERROR(session.Commit());
  if (iteration) *iteration = -1;
  return Status::Ok();
}

Status StoreBackendImpl::ModifyEntry(Context& ctx, const char* name, int32_t* iteration,
                                     KrBufferHandle request) {
  KR_ASSIGN_OR_RETURN(std::vector<RequestPart> parts, ParseRequest(request, KR_OP_MODIFY_ENTRY));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
  KR_RETURN_IF_ERROR(RequireModifyRights(session, entry, parts));
  KR_RETURN_IF_ERROR(ModifyCheckedEntry(session, entry, parts, nullptr));
  KR_RETURN_IF_ERROR(session.Commit());
  if (iteration) *iteration = -1;
  return Status::Ok();
}

Status StoreBackendImpl::RemoveEntry(Context& ctx, const char* name) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, true));
  KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, false));
  KR_RETURN_IF_ERROR(session.RequireEntryRight(entry, rights::kEntryDelete));
  if (entry.parent == 0)
    return Status::Error(KR_ERR_INVALID_REQUEST, "the tree root cannot be removed");
  if (entry.child_count > 0) return Status::Error(KR_ERR_NOT_LEAF, entry.rdn + " has subordinates");
  KR_RETURN_IF_ERROR(RequireTreeStaysOpen(session, entry));
  KR_RETURN_IF_ERROR(session.store().DeleteEntry(entry));
  return session.Commit();
}

}  // namespace dircli

extern "C" {

KrResult KrDSAddEntry(KrContextHandle context, const char* name, int32_t* iteration,
                      uint32_t reserved, KrBufferHandle request) {
  KR_TRACE_CALL(KrDSAddEntry, context, name, trace::InOut(iteration), reserved, request);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->AddEntry(ctx, name, iteration, request);
  });
}

KrResult KrDSModifyEntry(KrContextHandle context, const char* name, int32_t* iteration,
                         uint32_t reserved, KrBufferHandle request) {
  KR_TRACE_CALL(KrDSModifyEntry, context, name, trace::InOut(iteration), reserved, request);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->ModifyEntry(ctx, name, iteration, request);
  });
}

KrResult KrDSRemoveEntry(KrContextHandle context, const char* name) {
  KR_TRACE_CALL(KrDSRemoveEntry, context, name);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->RemoveEntry(ctx, name);
  });
}

}  // extern "C"
