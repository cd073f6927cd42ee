// Reading entries: field names and values into result buffers part by part, and entry information.
#include <algorithm>
#include <optional>

#include "dircli/call_trace.h"
#include "dircli/field_values.h"
#include "dircli/store_backend.h"

using namespace dircli;

namespace {

// Field names asked for by a read request, in request order.
Result<std::vector<std::string>> RequestedFields(KrBufferHandle request) {
  Buffer* buf = FindBuffer(request);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown request buffer");
  if (buf->operation != KR_OP_READ && buf->operation != KR_OP_SEARCH) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "not a read request");
  }
  std::vector<std::string> names;
  KR_RETURN_IF_ERROR(ForEachItem(*buf, [&](const RawItem& item) -> Status {
    if (item.tag != Tag::kFieldName)
      return Status::Error(KR_ERR_INVALID_REQUEST, "read requests name fields");
    ItemReader in(item.payload);
    std::string_view name;
    if (!in.Text(&name)) return Status::Error(KR_ERR_INVALID_REQUEST, "damaged request");
    names.emplace_back(name);
    return Status::Ok();
  }));
  return names;
}

// The start of the key of a kept answer: what any read depends on besides the tree. Who asks,
// for which name (names compare without regard to case), counted from where, following aliases
// or not. Each key is built in one buffer per thread, which the next call overwrites.
void StartKey(std::string* key, Session& session, const Context& ctx, std::string_view name) {
  const store::Identity& who = session.who();
  key->clear();
  *key += who.anonymous ? 'a' : who.supervisor ? 's' : 'u';
  *key += std::to_string(who.entry);
  *key += ctx.FollowsAliases() ? "|f|" : "|n|";
  AppendLower(key, ctx.name_context);
  *key += '|';
  AppendLower(key, name);
  *key += '|';
}

const std::string& EntryInfoKey(Session& session, const Context& ctx, std::string_view name) {
  thread_local std::string key;
  StartKey(&key, session, ctx, name);
  return key;
}

// The same for a read of fields, with what it asks for and the room it has; null when the
// request is not one a read takes (the read itself then says why). *find_key: the length of
// its start, which is the key of a find of the same name.
const std::string* EntryReadKey(Session& session, const Context& ctx, std::string_view name,
                                uint32_t info_type, uint32_t all_fields, KrBufferHandle request,
                                uint32_t capacity, size_t* find_key) {
  thread_local std::string key;
  StartKey(&key, session, ctx, name);
  *find_key = key.size();
  key += std::to_string(info_type) + "|" + std::to_string(capacity) + "|";
  if (all_fields) {
    key += '*';
  } else {
    const Buffer* asked = FindBuffer(request);
    if (!asked || asked->operation != KR_OP_READ) return nullptr;
    key.append(asked->bytes.begin(), asked->bytes.end());
  }
  return &key;
}

// A find keeps the entry it came to with its values for the field reads that follow, unless
// they are many or large: such an entry's reads go to the store.
constexpr size_t kMostFoundValues = 64;
constexpr size_t kMostFoundBytes = 8192;

// Fills the connection's slot, in the find's transaction, with the entry it came to: its
// values, and which of its fields the login may read. False when the entry is not kept. The
// caller marks the slot valid once the transaction proved to have read the tree at its stamp.
Result<bool> KeepFound(Session& session, const store::EntryRow& entry, store::FoundEntry* found) {
  found->values.clear();
  KR_ASSIGN_OR_RETURN(bool whole, session.store().LoadValuesWithin(
                                      entry, kMostFoundValues, kMostFoundBytes, &found->values));
  if (!whole) return false;
  found->row = entry;
  found->schema_generation = session.schema().generation;
  found->readable.clear();
  std::optional<Rights> held;
  if (!session.who().supervisor) {
    KR_ASSIGN_OR_RETURN(held, session.RightsOn(entry));
  }
  for (const store::StoredValue& v : found->values) {
    if (!found->readable.empty() && found->readable.back() == v.field) continue;
    const store::FieldTypeDef* def = session.schema().FieldById(v.field);
    if (!def) continue;
    if (!held || (held->FieldRights(def->name) & rights::kFieldRead) == rights::kFieldRead)
      found->readable.push_back(v.field);
  }
  return true;
}

// Whether a read whose find key is find_key asks what the found entry's find asked. The
// object model finds an entry without following aliases and reads its fields following them:
// for an entry found with no alias on its way the two keys differ only there (StartKey).
bool SameFind(const store::FoundEntry& found, std::string_view find_key) {
  if (found.key == find_key) return true;
  if (!found.alias_free || found.key.size() != find_key.size()) return false;
  const size_t flag = found.key.find('|');
  if (flag == std::string::npos || flag + 3 > find_key.size()) return false;
  return found.key.compare(0, flag, find_key.substr(0, flag)) == 0 &&
         find_key.substr(flag, 3) == "|f|" &&
         found.key.compare(flag + 3, std::string::npos, find_key.substr(flag + 3)) == 0;
}

// The fields a fresh read of named fields wants, from the entry the last find came to when
// that find read the tree as it stands (under stamp now) for the same question; false when
// the read must go to the store: another entry, another tree, or a field whose values are
// names, which are spelled from the entries they name.
Result<bool> FieldsOfFound(Session& session, const store::WalStamp& now, std::string_view find_key,
                           KrBufferHandle request, std::vector<FieldValues>* fields,
                           bool* withheld) {
  const store::FoundEntry& found = session.pooled().found;
  if (!found.valid || !(found.stamp == now) || !SameFind(found, find_key)) return false;
  const store::Schema* schema = session.store().LastSchema();
  if (!schema || schema->generation != found.schema_generation) return false;
  KR_ASSIGN_OR_RETURN(std::vector<std::string> names, RequestedFields(request));
  fields->clear();
  *withheld = false;
  for (const std::string& name : names) {
    const store::FieldTypeDef* def = schema->Field(name);
    if (!def) continue;
    if (def->syntax == KR_SYN_DIST_NAME) return false;
    bool twice = false;  // a field named twice is returned once
    for (const FieldValues& f : *fields) twice = twice || f.field == def;
    if (twice) continue;
    FieldValues f{def, {}};
    for (const store::StoredValue& v : found.values) {
      if (v.field == def->id) f.values.push_back(v);
    }
    if (f.values.empty()) continue;
    if (std::find(found.readable.begin(), found.readable.end(), def->id) == found.readable.end()) {
      *withheld = true;
      continue;
    }
    fields->push_back(std::move(f));
  }
  return true;
}

}  // namespace

namespace dircli {

// The fields of an entry a read wants: all, or those the request names that the entry holds.
Result<std::vector<FieldValues>> SelectFields(Session& session, int64_t entry, bool all,
                                              KrBufferHandle request) {
  if (all) return EntryFields(session, entry);
  KR_ASSIGN_OR_RETURN(std::vector<std::string> names, RequestedFields(request));
  std::vector<FieldValues> chosen;
  for (const std::string& name : names) {
    const store::FieldTypeDef* def = session.schema().Field(name);
    if (!def) continue;
    bool twice = false;  // a field named twice is returned once
    for (const FieldValues& f : chosen) twice = twice || f.field == def;
    if (twice) continue;
    FieldValues f{def, {}};
    KR_RETURN_IF_ERROR(session.store().LoadFieldValues(entry, def->id, &f.values));
    if (!f.values.empty()) chosen.push_back(std::move(f));
  }
  return chosen;
}

// Appends fields to a result from (*field, *value) on, as far as the buffer holds whole
// values. Returns true when fields remain. A resumed read's position may lie past the values a
// field holds now (a writer removed some between parts): that field has nothing left to give.
Result<bool> AppendFields(Session& session, Buffer& result, const std::vector<FieldValues>& fields,
                          bool with_values, int64_t* field, int64_t* value, uint32_t* written) {
  for (; *field < static_cast<int64_t>(fields.size()); ++*field, *value = 0) {
    const FieldValues& f = fields[*field];
    size_t header = kItemHeader + 4 + f.field->name.size() + 8;
    if (!with_values) {
      ItemBuilder item;
      item.Text(f.field->name).U32(uint32_t(f.values.size())).U32(f.field->syntax);
      if (!AppendItem(result, Tag::kField, item)) return true;
      ++*written;
      continue;
    }
    std::vector<ItemBuilder> items;
    size_t room = Remaining(result);
    size_t used = header;
    for (size_t i = *value; i < f.values.size(); ++i) {
      KR_ASSIGN_OR_RETURN(std::string bytes, WireValue(session, *f.field, f.values[i]));
      ItemBuilder v;
      v.U32(f.field->syntax).Raw(bytes);
      if (used + v.size() > room) break;
      used += v.size();
      items.push_back(std::move(v));
    }
    if (items.empty()) {
      if (*value < static_cast<int64_t>(f.values.size())) return true;  // the next does not fit
      continue;
    }
    ItemBuilder head;
    head.Text(f.field->name).U32(uint32_t(items.size())).U32(f.field->syntax);
    AppendItem(result, Tag::kField, head);
    for (const ItemBuilder& v : items) AppendItem(result, Tag::kValue, v);
    ++*written;
    if (*value + static_cast<int64_t>(items.size()) < static_cast<int64_t>(f.values.size())) {
      *value += static_cast<int64_t>(items.size());
      return true;
    }
  }
  return false;
}

Status StoreBackendImpl::ReadEntry(Context& ctx, const char* name, uint32_t info_type,
                                   uint32_t all_fields, KrBufferHandle request, int32_t* iteration,
                                   KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  std::string signature = "read:" + std::string(name) + ":" + std::to_string(info_type) + ":" +
                          std::to_string(all_fields);
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_LIST, signature));
  Session session;
  KR_RETURN_IF_ERROR(session.Open(ctx));
  // A fresh read asked again, with the tree unchanged since, has the same whole result.
  const std::string* key = nullptr;
  size_t find_key = 0;
  std::optional<store::WalStamp> before;
  auto& kept = session.pooled().entry_reads;
  if (*iteration == -1) {
    key =
        EntryReadKey(session, ctx, name, info_type, all_fields, request, out->capacity, &find_key);
    before = session.store().db().Stamp();
    if (const store::EntryReadAnswer* hit = key && before ? kept.Find(*before, *key) : nullptr) {
      StartResult(*out);
      out->bytes = hit->bytes;
      return Status::Ok();
    }
  }
  // Named fields of the entry just found, with the tree unchanged since: no transaction.
  std::vector<FieldValues> fields;
  bool withheld = false;
  bool from_found = false;
  if (key && before && !all_fields) {
    KR_ASSIGN_OR_RETURN(from_found,
                        FieldsOfFound(session, *before, std::string_view(*key).substr(0, find_key),
                                      request, &fields, &withheld));
  }
  if (!from_found) {
    KR_RETURN_IF_ERROR(session.Begin(false));
    KR_ASSIGN_OR_RETURN(store::EntryRow entry, session.Resolve(name, ctx.FollowsAliases()));
    KR_RETURN_IF_ERROR(session.RequireEntryRight(entry, rights::kEntryBrowse));
    KR_ASSIGN_OR_RETURN(fields, SelectFields(session, entry.id, all_fields != 0, request));
    // Fields the name may not read are left out; a read left with none of its fields is refused.
    KR_ASSIGN_OR_RETURN(withheld, WithholdUnreadable(session, entry, &fields));
  }
  if (fields.empty() && withheld)
    return Status::Error(KR_ERR_NO_RIGHTS, "no rights: read the fields asked for");
  if (fields.empty()) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "the entry holds no such field");
  StartResult(*out);
  uint32_t written = 0;
  KR_ASSIGN_OR_RETURN(bool more,
                      AppendFields(session, *out, fields, info_type == KR_INFO_NAMES_VALUES,
                                   &it.position, &it.sub_position, &written));
  // Nothing written and nothing left: a resumed read whose remaining values went meanwhile ends
  // with an empty part.
  if (written == 0 && more) {
    StartResult(*out);
    return Status::Error(KR_ERR_RESULT_TOO_SMALL, "the next value does not fit the result buffer");
  }
  SetResultCount(*out, written);
  if (!from_found) KR_RETURN_IF_ERROR(session.Commit());
  if (key && !more && out->bytes.size() <= store::PooledStore::kMaxKeptReadBytes &&
      (from_found || session.store().db().Stamp() == before)) {
    kept.Put(*before, *key, store::EntryReadAnswer{out->bytes});
  }
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

Status StoreBackendImpl::ReadEntryInfo(Context& ctx, const char* name,
                                       char name_out[KR_MAX_DN_BYTES], KrEntryInfo* info) {
  Session session;
  KR_RETURN_IF_ERROR(session.Open(ctx));
  const store::EntryInfoAnswer* answer = nullptr;
  store::EntryInfoAnswer read;
  const std::string& key = EntryInfoKey(session, ctx, name);
  auto& kept = session.pooled().entry_info;
  // The most frequent call of all: while no commit has happened since the same question was
  // last answered, the answer stands and costs no transaction.
  const std::optional<store::WalStamp> before = session.store().db().Stamp();
  if (before) answer = kept.Find(*before, key);
  if (!answer) {
    store::FoundEntry& found = session.pooled().found;
    found.valid = false;
    KR_RETURN_IF_ERROR(session.Begin(false));
    bool alias_on_way = false;
    KR_ASSIGN_OR_RETURN(store::EntryRow entry,
                        session.Resolve(name, ctx.FollowsAliases(), &read.dn, &alias_on_way));
    KR_RETURN_IF_ERROR(session.RequireEntryRight(entry, rights::kEntryBrowse));
    read.info = session.InfoOf(entry);
    bool keep = false;
    if (before) {
      KR_ASSIGN_OR_RETURN(keep, KeepFound(session, entry, &found));
    }
    KR_RETURN_IF_ERROR(session.Commit());
    // Equal stamps around the transaction: nothing committed in between, so what it read
    // is the tree as it stood at the first.
    if (before && session.store().db().Stamp() == before) {
      kept.Put(*before, key, read);
      if (keep) {
        found.stamp = *before;
        found.key = key;
        found.alias_free =
            !ctx.FollowsAliases() && !alias_on_way && !(read.info.flags & KR_ENTRY_ALIAS);
        found.valid = true;
      }
    }
    answer = &read;
  }
  if (name_out && !CopyOut(answer->dn, name_out, KR_MAX_DN_BYTES)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "name too long");
  }
  if (info) *info = answer->info;
  return Status::Ok();
}

}  // namespace dircli

extern "C" {

KrResult KrDSReadEntry(KrContextHandle context, const char* name, uint32_t infoType,
                       uint32_t allFields, KrBufferHandle request, int32_t* iteration,
                       KrBufferHandle result) {
  KR_TRACE_CALL(KrDSReadEntry, context, name, infoType, allFields, request, trace::InOut(iteration),
                result);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    if (infoType > KR_INFO_NAMES_VALUES)
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown information type");
    KR_RETURN_IF_ERROR(FindResultBuffer(result).status());
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->ReadEntry(ctx, name, infoType, allFields, request, iteration, result);
  });
}

KrResult KrDSReadEntryInfo(KrContextHandle context, const char* name, char nameOut[KR_MAX_DN_BYTES],
                           KrEntryInfo* info) {
  KR_TRACE_CALL(KrDSReadEntryInfo, context, name, nameOut, info);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->ReadEntryInfo(ctx, name, nameOut, info);
  });
}

}  // extern "C"
