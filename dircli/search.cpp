// Searching the subordinates or the subtree of an entry through a filter, results resumed by position.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dircli/call_trace.h"
#include "dircli/entry_result.h"
#include "dircli/field_values.h"
#include "dircli/filter.h"
#include "dircli/search_scan.h"
#include "dircli/store_backend.h"

using namespace dircli;

namespace dircli {

// The matches of a search, found at its first call, and while they can stand for the tree the
// rows and result field's values that call read with them, up to kMaxKeptMatches of them.
constexpr size_t kMaxKeptMatches = size_t{1} << 17;

struct SearchMatches {
  std::vector<int64_t> ids;
  std::optional<store::WalStamp> stamp;           // the rows' and values' tree, for the later calls
  std::vector<store::EntryRow> rows;              // one per id while kept
  std::vector<std::pair<size_t, size_t>> places;  // each row's first value and count in values
  std::vector<std::string> values;

  bool Kept() const { return !rows.empty(); }
  void Forget() {
    rows = {};
    places = {};
    values = {};
  }
};

namespace {

// A found entry's row, and the values of the one field a search asks for, in one statement.
// False when the entry has gone since the search began.
Result<bool> ReadFound(Session& session, int64_t id, const store::FieldTypeDef& field,
                       store::EntryRow* row, std::vector<FieldValues>* fields) {
  store::Stmt s = session.store().db().Prepare(
      "SELECT e.id, e.parent, e.rdn, e.layout, e.flags, e.child_count, e.mtime, v.seq, v.data, "
      "v.ref FROM entry AS e LEFT JOIN value AS v ON v.entry = e.id AND v.field = ?2 "
      "WHERE e.id = ?1 ORDER BY v.seq");
  s.Bind(1, id).Bind(2, field.id);
  fields->clear();
  bool found = false;
  while (s.Step()) {
    if (!found) {
      row->id = s.Int(0);
      row->parent = s.Int(1);  // NULL reads as 0: the root
      row->rdn.assign(s.Text(2));
      row->layout = s.Int(3);
      row->flags = static_cast<uint32_t>(s.Int(4));
      row->child_count = static_cast<uint32_t>(s.Int(5));
      row->mtime = static_cast<uint32_t>(s.Int(6));
      found = true;
    }
    if (s.IsNull(7)) continue;  // the entry holds no value of the field
    if (fields->empty()) fields->push_back(FieldValues{&field, {}});
    fields->back().values.push_back({field.id, std::string(s.Blob(8)), s.IsNull(9) ? 0 : s.Int(9)});
  }
  KR_RETURN_IF_ERROR(s.status());
  return found;
}

}  // namespace

Status StoreBackendImpl::Search(Context& ctx, const char* base, uint32_t scope, uint32_t info_type,
                                uint32_t all, KrBufferHandle request, KrBufferHandle filter,
                                int32_t* iteration, KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(FieldChoice choice, FieldChoiceOf(info_type, all, request));
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  std::string signature = "search:" + std::string(base) + ":" + std::to_string(scope);
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_SEARCH, signature));
  Session session;
  KR_RETURN_IF_ERROR(session.Open(ctx));
  // Taken before the transaction: equal to the one the matches were read under, no commit has
  // come since, by any process, and their rows and values are the tree's still.
  const std::optional<store::WalStamp> before = session.store().db().Stamp();
  KR_RETURN_IF_ERROR(session.Begin(false));
  // One field asked for (not the object classes, which come from the layout) comes with the
  // entry's row, or with the matches at the first call.
  const store::FieldTypeDef* single = nullptr;
  if (!choice.all && choice.names.size() == 1) {
    single = session.schema().Field(choice.names[0]);
    if (single && single->id == session.schema().object_class_field) single = nullptr;
  }
  std::shared_ptr<SearchMatches> fresh;
  if (*iteration == -1) {
    // The matches are found once, at the first call; later calls hand out the rest.
    KR_ASSIGN_OR_RETURN(std::vector<FilterToken> tokens, FilterOfBuffer(filter));
    KR_ASSIGN_OR_RETURN(store::EntryRow start, session.Resolve(base, ctx.FollowsAliases()));
    KR_ASSIGN_OR_RETURN(CompiledFilter compiled, CompiledFilter::Compile(session, tokens));
    ScanOptions options;
    options.subtree = scope == KR_SCOPE_SUBTREE;
    options.name_order = true;
    options.stored_field = single;
    fresh = std::make_shared<SearchMatches>();
    SearchMatches& m = *fresh;
    bool keep = single != nullptr;
    KR_RETURN_IF_ERROR(
        ScanSubordinates(session, start, compiled, options,
                         [&](const store::EntryRow& entry, std::span<const std::string> values) {
                           m.ids.push_back(entry.id);
                           keep = keep && !values.empty() && m.ids.size() <= kMaxKeptMatches;
                           if (!keep) return Status::Ok();
                           m.rows.push_back(entry);
                           m.places.emplace_back(m.values.size(), values.size());
                           m.values.insert(m.values.end(), values.begin(), values.end());
                           return Status::Ok();
                         }));
    if (!keep) m.Forget();
    it.matches = fresh;
  }
  const SearchMatches* matches = it.matches.get();
  // The rows kept are this transaction's at the first call, and later while nothing committed.
  const bool kept = matches && matches->Kept() &&
                    (fresh || (before && matches->stamp && *before == *matches->stamp));
  StartResult(*out);
  uint32_t written = 0;
  bool more = false;
  const int64_t count = matches ? static_cast<int64_t>(matches->ids.size()) : 0;
  KR_ASSIGN_OR_RETURN(int64_t root, session.store().RootId());
  // Found entries come container by container: a parent's name is looked up once per run.
  int64_t named_parent = 0;
  std::string parent_dn, dn;
  store::EntryRow entry;
  std::vector<FieldValues> fields;
  for (; it.position < count; ++it.position) {
    const int64_t id = matches->ids[static_cast<size_t>(it.position)];
    if (kept) {
      const size_t at = static_cast<size_t>(it.position);
      entry = matches->rows[at];
      auto [first, n] = matches->places[at];
      fields.clear();
      fields.push_back(FieldValues{single, {}});
      for (size_t v = first; v < first + n; ++v)
        fields.back().values.push_back({single->id, matches->values[v], 0});
    } else if (single) {
      KR_ASSIGN_OR_RETURN(bool present, ReadFound(session, id, *single, &entry, &fields));
      if (!present) continue;  // removed since the search began
    } else {
      auto found = session.store().ById(id);
      if (!found.ok()) {
        if (found.status().Is(KR_ERR_ENTRY_NOT_FOUND)) continue;  // removed since it began
        return found.status();
      }
      entry = std::move(*found);
    }
    KR_ASSIGN_OR_RETURN(bool visible, session.CanBrowse(entry));
    if (!visible) continue;  // rights may have changed since the search began
    if (!single) {
      KR_ASSIGN_OR_RETURN(fields, ChosenFields(session, entry, choice));
    }
    if (entry.parent == 0) {
      KR_ASSIGN_OR_RETURN(dn, session.store().DnOf(entry.id));
    } else if (entry.parent == root) {
      dn = entry.rdn;
    } else {
      if (entry.parent != named_parent) {
        KR_ASSIGN_OR_RETURN(parent_dn, session.store().DnOf(entry.parent));
        named_parent = entry.parent;
      }
      dn.assign(entry.rdn).append(1, '.').append(parent_dn);
    }
    KR_ASSIGN_OR_RETURN(
        bool fits, AppendEntry(session, *out, entry, std::move(fields), choice.with_values, dn));
    if (!fits) {
      if (written == 0) {
        StartResult(*out);
        return Status::Error(KR_ERR_RESULT_TOO_SMALL, "an entry does not fit the result buffer");
      }
      more = true;
      break;
    }
    ++written;
  }
  SetResultCount(*out, written);
  KR_RETURN_IF_ERROR(session.Commit());
  if (fresh && fresh->Kept()) {
    // Kept for the later calls only when the first read what stood at one stamp.
    if (before && session.store().db().Stamp() == before) {
      fresh->stamp = before;
    } else {
      fresh->Forget();
    }
  }
  if (!more) it.matches.reset();
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace dircli

extern "C" {

KrResult KrDSSearch(KrContextHandle context, const char* base, uint32_t scope, uint32_t infoType,
                    uint32_t allFields, KrBufferHandle request, KrBufferHandle filter,
                    int32_t* iteration, KrBufferHandle result) {
  KR_TRACE_CALL(KrDSSearch, context, base, scope, infoType, allFields, request, filter,
                trace::InOut(iteration), result);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!iteration) return Status::Error(KR_ERR_INVALID_REQUEST, "no iteration handle");
    if (!base) return Status::Error(KR_ERR_INVALID_REQUEST, "no base name");
    if (infoType > KR_INFO_NAMES_VALUES)
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown information type");
    KR_RETURN_IF_ERROR(FindResultBuffer(result).status());
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->Search(ctx, base, scope, infoType, allFields, request, filter, iteration,
                           result);
  });
}

}  // extern "C"
