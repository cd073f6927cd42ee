// Ordered walks: made from a search over a container's subordinates or subtree, positioned by binary search, read entry by entry.
#include "dircli/iterator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dircli/call_trace.h"
#include "dircli/filter.h"
#include "dircli/names.h"
#include "dircli/search_scan.h"
#include "dircli/store_backend.h"

namespace dircli {

HandleTable<WalkRef>& Walks() {
  static HandleTable<WalkRef>* table = new HandleTable<WalkRef>();  // outlives every static
  return *table;
}

Status AttachWalk(Context& ctx, std::shared_ptr<Walk> walk, KrIteratorHandle* out) {
  ctx.owned.push_back(walk);
  KrIteratorHandle handle = Walks().Add(std::make_unique<WalkRef>(WalkRef{walk}));
  if (!handle) {
    ctx.owned.pop_back();
    return Status::Error(KR_ERR_INSUFFICIENT_MEMORY, "no iterator handle left");
  }
  *out = handle;
  return Status::Ok();
}

}  // namespace dircli

using namespace dircli;

namespace {

// Runs body with the live walk behind handle and its checked context.
template <typename F>
KrResult WithWalk(KrIteratorHandle handle, F&& body) {
  WalkRef* ref = Walks().Find(handle);
  if (!ref) return KR_ERR_INVALID_HANDLE;
  std::shared_ptr<Walk> walk = ref->walk.lock();
  if (!walk) return KR_ERR_INVALID_HANDLE;  // its context was freed
  return WithContext(walk->context, [&](Context& ctx) -> Status { return body(ctx, *walk); });
}

Result<WalkIndex> IndexNamed(const char* name) {
  std::optional<WalkIndex> index = ParseWalkIndex(name);
  if (!index) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no index " + std::string(name));
  return *index;
}

// A container's children through the covering (parent, layout, rdn) index; the values of
// one field of one entry; the sub-containers of a container. The values of the children in an
// id range come from ScanFieldRange.
constexpr const char* kChildren = "SELECT id, rdn, layout FROM entry WHERE parent = ?1";
constexpr const char* kValuesOfEntry = "SELECT data FROM value WHERE entry = ?1 AND field = ?2";
constexpr const char* kSubContainers = "SELECT id FROM entry WHERE parent = ?1 AND child_count > 0";

// A container's values come from one pass over its id range while the children fill at
// least one id in this many, and otherwise from one look-up per child.
constexpr int64_t kMaxIdSpread = 8;

// The keys of every entry below base when the filter admits all of them. Per container one
// pass over its children and one over the index field's values in their id range, merged by
// a table indexed by id; nothing per entry but its key and, for a login that is no
// supervisor of the tree, its browse right.
Status ReadAllKeys(Session& session, const store::EntryRow& base, bool subtree,
                   const store::FieldTypeDef* field, WalkIndex index, WalkKeyBuilder& keys) {
  const store::Schema& schema = session.schema();
  store::Db& db = session.store().db();
  bool check_rights = !session.who().supervisor;
  store::EntryRow row;  // reused: what a rights check reads
  // Under "_BaseClass,_RDN" the value is the layout name; children mostly share a few.
  int64_t layout_id = -1;
  std::string_view layout_name;
  std::vector<int64_t> ids;     // of the container's children taken, from entry number first
  std::vector<uint32_t> by_id;  // id - low to the place in ids, or kAbsent
  constexpr uint32_t kAbsent = UINT32_MAX;
  std::vector<int64_t> containers{base.id};
  for (size_t next = 0; next < containers.size(); ++next) {
    int64_t parent = containers[next];
    size_t first = keys.size();
    ids.clear();
    int64_t low = INT64_MAX, high = INT64_MIN;
    {
      store::Stmt s = db.Prepare(kChildren);
      s.Bind(1, parent);
      while (s.Step()) {
        int64_t id = s.Int(0), layout = s.Int(2);
        std::string_view rdn = s.Text(1);
        if (check_rights) {
          row.id = id;
          row.parent = parent;
          row.rdn.assign(rdn);
          row.layout = layout;
          KR_ASSIGN_OR_RETURN(bool visible, session.CanBrowse(row));
          if (!visible) continue;
        }
        size_t entry = keys.Add(id, rdn);
        if (index == WalkIndex::kBaseClassRdn) {
          if (layout != layout_id) {
            const store::LayoutDef* def = schema.LayoutById(layout);
            layout_id = layout;
            layout_name = def ? std::string_view(def->name) : std::string_view();
          }
          keys.AddValue(entry, layout_name);
        } else if (field) {
          ids.push_back(id);
          low = std::min(low, id);
          high = std::max(high, id);
        }
      }
      KR_RETURN_IF_ERROR(s.status());
    }
    if (!ids.empty() && (high - low) / kMaxIdSpread <= static_cast<int64_t>(ids.size())) {
      by_id.assign(static_cast<size_t>(high - low) + 1, kAbsent);
      for (size_t i = 0; i < ids.size(); ++i)
        by_id[static_cast<size_t>(ids[i] - low)] = static_cast<uint32_t>(i);
      KR_RETURN_IF_ERROR(ScanFieldRange(session, *field, low, high, ids.size(),
                                        [&](int64_t entry, std::string_view v) {
                                          if (entry < low || entry > high) return;
                                          uint32_t at = by_id[static_cast<size_t>(entry - low)];
                                          if (at != kAbsent) keys.AddValue(first + at, v);
                                        }));
    } else {
      for (size_t i = 0; i < ids.size(); ++i) {
        store::Stmt s = db.Prepare(kValuesOfEntry);
        s.Bind(1, ids[i]).Bind(2, field->id);
        while (s.Step()) keys.AddValue(first + i, s.Blob(0));
        KR_RETURN_IF_ERROR(s.status());
      }
    }
    if (!subtree) continue;
    store::Stmt sub = db.Prepare(kSubContainers);
    sub.Bind(1, parent);
    while (sub.Step()) containers.push_back(sub.Int(0));
    KR_RETURN_IF_ERROR(sub.status());
  }
  return Status::Ok();
}

// Lazy walks (see iterator.h). The layouts in the order of their lowered names, as the keys
// order them, each with its children by relative name in the (parent, layout, rdn) index; a
// container holds no two relative names equal but for case, so the relative name alone
// orders one layout's children.
}  // namespace

struct dircli::LayoutOrder {
  struct Layout {
    std::string name;  // lowered
    int64_t id = 0;
  };
  int64_t generation = -1;
  std::vector<Layout> layouts;
};

namespace {

using LayoutInOrder = LayoutOrder::Layout;

// The layouts in key order as of this session's schema; kept with the walk while the schema
// generation stays.
const std::vector<LayoutInOrder>& LayoutsInOrder(Session& session, Walk& walk) {
  const store::Schema& schema = session.schema();
  if (walk.layouts && walk.layouts->generation == schema.generation) return walk.layouts->layouts;
  auto order = std::make_shared<LayoutOrder>();
  order->generation = schema.generation;
  order->layouts.reserve(schema.layouts.size());
  for (const store::LayoutDef& l : schema.layouts) order->layouts.push_back({Lower(l.name), l.id});
  std::sort(order->layouts.begin(), order->layouts.end(),
            [](const LayoutInOrder& a, const LayoutInOrder& b) { return a.name < b.name; });
  walk.layouts = std::move(order);
  return walk.layouts->layouts;
}

// The seeks by direction and bound: none, inclusive, exclusive.
enum SeekBound { kNoBound = 0, kInclusive, kExclusive };
const char* SeekSql(bool forward, SeekBound bound) {
  static const auto texts = [] {
    std::array<std::array<std::string, 3>, 2> t;
    const char* where[2][3] = {{"", " AND rdn <= ?3", " AND rdn < ?3"},
                               {"", " AND rdn >= ?3", " AND rdn > ?3"}};
    for (int f = 0; f < 2; ++f) {
      for (int b = 0; b < 3; ++b) {
        t[f][b] = std::string(
                      "SELECT id, parent, rdn, layout, flags, child_count, mtime FROM entry "
                      "WHERE parent = ?1 AND layout = ?2") +
                  where[f][b] + (f ? " ORDER BY rdn LIMIT 1" : " ORDER BY rdn DESC LIMIT 1");
      }
    }
    return t;
  }();
  return texts[forward ? 1 : 0][bound].c_str();
}

// The child of parent of one layout next to rdn in the direction, into *row; false when none.
Result<bool> SeekChild(Session& session, int64_t parent, int64_t layout, bool forward,
                       SeekBound bound, std::string_view rdn, store::EntryRow* row) {
  store::Stmt s = session.store().db().PrepareRebound(SeekSql(forward, bound));
  s.Bind(1, parent).Bind(2, layout);
  if (bound != kNoBound) s.BindStatic(3, rdn);  // rdn outlives s
  if (!s.Step()) {
    KR_RETURN_IF_ERROR(s.status());
    return false;
  }
  row->id = s.Int(0);
  row->parent = s.Int(1);
  row->rdn.assign(s.Text(2));
  row->layout = s.Int(3);
  row->flags = static_cast<uint32_t>(s.Int(4));
  row->child_count = static_cast<uint32_t>(s.Int(5));
  row->mtime = static_cast<uint32_t>(s.Int(6));
  return true;
}

// The child nearest the bound that the login may see: forward, the first at or after it;
// backward, the last before it. The bound is the key bytes sort, or just after the entry of
// those bytes when after. False when there is none.
Result<bool> SeekVisible(Session& session, int64_t parent,
                         const std::vector<LayoutInOrder>& layouts, std::string sort, bool after,
                         bool forward, store::EntryRow* row) {
  while (true) {
    std::optional<BaseClassRdnParts> parts = SplitBaseClassRdnKey(sort);
    bool found = false;
    if (!parts) {
      // The bound of entries without a value follows every key of this index.
      if (!forward && !layouts.empty()) {
        for (size_t i = layouts.size(); i-- > 0 && !found;) {
          KR_ASSIGN_OR_RETURN(found,
                              SeekChild(session, parent, layouts[i].id, false, kNoBound, {}, row));
        }
      }
    } else {
      std::string layout(parts->layout), rdn(parts->rdn);
      size_t at =
          static_cast<size_t>(std::lower_bound(layouts.begin(), layouts.end(), layout,
                                               [](const LayoutInOrder& l, const std::string& name) {
                                                 return l.name < name;
                                               }) -
                              layouts.begin());
      bool within = parts->has_rdn && at < layouts.size() && layouts[at].name == layout;
      if (within) {
        // The bound falls among this layout's children: the child named rdn is at or before it.
        SeekBound bound = forward == after ? kExclusive : kInclusive;
        KR_ASSIGN_OR_RETURN(found,
                            SeekChild(session, parent, layouts[at].id, forward, bound, rdn, row));
      }
      if (forward) {
        for (size_t i = within ? at + 1 : at; i < layouts.size() && !found; ++i) {
          KR_ASSIGN_OR_RETURN(found,
                              SeekChild(session, parent, layouts[i].id, true, kNoBound, {}, row));
        }
      } else {
        for (size_t i = at; i-- > 0 && !found;) {
          KR_ASSIGN_OR_RETURN(found,
                              SeekChild(session, parent, layouts[i].id, false, kNoBound, {}, row));
        }
      }
    }
    if (!found) return false;
    KR_ASSIGN_OR_RETURN(bool visible, session.CanBrowse(*row));
    if (visible) return true;
    // Past the hidden entry, and on from there.
    const store::LayoutDef* def = session.schema().LayoutById(row->layout);
    sort = BaseClassRdnKey(def ? std::string_view(def->name) : std::string_view(), row->rdn);
    after = forward;
  }
}

// The lazy walk's bound just after (forward) or at (backward) an entry it read.
void BoundAt(Session& session, Walk& walk, const store::EntryRow& row, bool after) {
  const store::LayoutDef* def = session.schema().LayoutById(row.layout);
  walk.bound_sort =
      BaseClassRdnKey(def ? std::string_view(def->name) : std::string_view(), row.rdn);
  walk.bound_id = after ? row.id + 1 : row.id;
  walk.bound_after = after;
}

Result<bool> SeekFromBound(Session& session, Walk& walk, bool forward, store::EntryRow* row) {
  return SeekVisible(session, walk.lazy_parent, LayoutsInOrder(session, walk), walk.bound_sort,
                     walk.bound_after, forward, row);
}

// A lazy walk reads its container's tree, which the context may have left since.
Status CheckTree(const Context& ctx, const Walk& walk) {
  if (EqualsNoCase(ctx.tree, walk.tree)) return Status::Ok();
  return Status::Error(KR_ERR_INVALID_REQUEST,
                       "the context has moved to another tree since the walk was made");
}

// Makes a lazy walk's keys now, its place the first key not before its bound.
Status Materialise(Context& ctx, Walk& walk) {
  if (walk.lazy_parent == 0) return Status::Ok();
  KR_RETURN_IF_ERROR(CheckTree(ctx, walk));
  auto entries = std::make_shared<WalkEntries>(*walk.entries);
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  WalkKeyBuilder keys(entries->index, entries->syntax);
  auto base = session.store().ById(walk.lazy_parent);
  if (!base.ok() && !base.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return base.status();
  if (base.ok()) {
    keys.Reserve(base->child_count);
    KR_RETURN_IF_ERROR(ReadAllKeys(session, *base, false, nullptr, entries->index, keys));
  }
  KR_RETURN_IF_ERROR(session.Commit());
  KR_ASSIGN_OR_RETURN(entries->keys, keys.Build(0));
  walk.position = entries->keys.LowerBound(KeyOf(walk.bound_sort, walk.bound_id));
  walk.entries = std::move(entries);
  walk.lazy_parent = 0;
  walk.bound_sort.clear();
  return Status::Ok();
}

}  // namespace

namespace dircli {

Status StoreBackendImpl::CreateWalk(Context& ctx, KrContextHandle handle, WalkRequest args,
                                    KrIteratorHandle* out) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  KR_ASSIGN_OR_RETURN(store::EntryRow base, session.Resolve(args.base, ctx.FollowsAliases()));
  KR_ASSIGN_OR_RETURN(CompiledFilter filter, CompiledFilter::Compile(session, args.tokens));
  const store::Schema& schema = session.schema();
  auto entries = std::make_shared<WalkEntries>();
  entries->index = args.index;
  ScanOptions options;
  options.subtree = args.scope == KR_SCOPE_SUBTREE;
  if (const char* field = WalkIndexField(args.index)) {
    // A tree without the field type holds no values of it: every entry sorts as valueless.
    options.with_field = schema.Field(field);
    if (options.with_field) entries->syntax = options.with_field->syntax;
  }
  auto walk = std::make_shared<Walk>();
  walk->context = handle;
  walk->tree = ctx.tree;
  walk->scope = args.scope;
  walk->directions = args.directions;
  walk->choice = args.choice;
  if (filter.MatchesAll() && args.scope == KR_SCOPE_SUBORDINATES &&
      args.index == WalkIndex::kBaseClassRdn && args.size_limit == 0) {
    KR_RETURN_IF_ERROR(session.Commit());
    walk->entries = std::move(entries);
    walk->lazy_parent = base.id;
    walk->bound_sort = TypeDownKey(WalkIndex::kBaseClassRdn, 0, "");  // before every key
    return AttachWalk(ctx, std::move(walk), out);
  }
  WalkKeyBuilder keys(args.index, entries->syntax);
  keys.Reserve(base.child_count);
  if (filter.MatchesAll()) {
    KR_RETURN_IF_ERROR(
        ReadAllKeys(session, base, options.subtree, options.with_field, args.index, keys));
  } else {
    KR_RETURN_IF_ERROR(ScanSubordinates(
        session, base, filter, options,
        [&](const store::EntryRow& entry, std::span<const std::string> values) {
          size_t at = keys.Add(entry.id, entry.rdn);
          if (args.index == WalkIndex::kBaseClassRdn) {
            const store::LayoutDef* layout = schema.LayoutById(entry.layout);
            keys.AddValue(at, layout ? std::string_view(layout->name) : std::string_view());
          }
          for (const std::string& v : values) keys.AddValue(at, v);
          return Status::Ok();
        }));
  }
  KR_RETURN_IF_ERROR(session.Commit());
  KR_ASSIGN_OR_RETURN(entries->keys, keys.Build(args.size_limit));
  walk->entries = std::move(entries);
  return AttachWalk(ctx, std::move(walk), out);
}

}  // namespace dircli

namespace {

using ReadKind = RemoteWalk::ReadKind;

// Moving the walk drops what an unfinished read still owed.
void Reposition(Walk& walk, size_t position) {
  walk.position = position;
  walk.pending = -1;
}

Status Read(Context& ctx, Walk& walk, ReadKind kind, uint32_t count, int32_t* iteration,
            KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  bool forward = kind != ReadKind::kPrev;
  uint32_t left = count;
  if (*iteration != -1) {
    if (kind == ReadKind::kCurrent || *iteration != walk.pending ||
        walk.pending_forward != forward) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown iteration handle");
    }
    left = walk.pending_left;
  }
  const WalkKeys& keys = walk.entries->keys;
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  StartResult(*out);
  size_t position = walk.position;
  uint32_t written = 0;
  bool full = false;
  while (left > 0 && walk.lazy_parent != 0) {
    store::EntryRow entry;
    KR_ASSIGN_OR_RETURN(bool found, SeekFromBound(session, walk, forward, &entry));
    if (!found) break;
    KR_ASSIGN_OR_RETURN(bool fits, AppendEntry(session, *out, entry, walk.choice));
    if (!fits) {
      if (written == 0) {
        StartResult(*out);
        return Status::Error(KR_ERR_RESULT_TOO_SMALL, "an entry does not fit the result buffer");
      }
      full = true;
      break;
    }
    ++written;
    --left;
    if (kind == ReadKind::kCurrent) break;
    BoundAt(session, walk, entry, forward);
  }
  while (left > 0 && walk.lazy_parent == 0) {
    if (forward ? position >= keys.size() : position == 0) break;
    size_t at = forward ? position : position - 1;
    auto entry = session.store().ById(keys.id(at));
    bool gone = !entry.ok();
    if (gone && !entry.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return entry.status();
    bool shown = false;
    if (!gone) {
      KR_ASSIGN_OR_RETURN(bool visible, session.CanBrowse(*entry));
      if (visible) {
        KR_ASSIGN_OR_RETURN(bool fits, AppendEntry(session, *out, *entry, walk.choice));
        if (!fits) {
          if (written == 0) {
            StartResult(*out);
            return Status::Error(KR_ERR_RESULT_TOO_SMALL,
                                 "an entry does not fit the result buffer");
          }
          full = true;
          break;
        }
        shown = true;
      }
    }
    if (shown) {
      ++written;
      --left;
    }
    // The current entry is read in place (none when it was removed or hidden since); next and
    // previous pass over such entries.
    if (kind == ReadKind::kCurrent) break;
    position = forward ? position + 1 : position - 1;
  }
  SetResultCount(*out, written);
  KR_RETURN_IF_ERROR(session.Commit());
  if (walk.lazy_parent == 0) walk.position = position;
  if (full) {
    if (*iteration == -1) {
      if (walk.next_pending <= 0) walk.next_pending = 1;
      walk.pending = walk.next_pending++;
    }
    walk.pending_left = left;
    walk.pending_forward = forward;
    *iteration = walk.pending;
  } else {
    walk.pending = -1;
    *iteration = -1;
  }
  return Status::Ok();
}

// index: the one the caller named, if any.
Status TypeDown(Context& ctx, Walk& walk, std::optional<WalkIndex> index, const char* value,
                uint32_t mode) {
  const WalkEntries& entries = *walk.entries;
  if (index && *index != entries.index)
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walk is ordered by another index");
  std::string key = TypeDownKey(entries.index, entries.syntax, value);
  if (walk.lazy_parent != 0) {
    if (mode == KR_TYPEDOWN_EXACT) {
      KR_RETURN_IF_ERROR(CheckTree(ctx, walk));
      Session session;
      KR_RETURN_IF_ERROR(session.Start(ctx, false));
      store::EntryRow row;
      KR_ASSIGN_OR_RETURN(bool found,
                          SeekVisible(session, walk.lazy_parent, LayoutsInOrder(session, walk), key,
                                      false, true, &row));
      if (found) {
        const store::LayoutDef* def = session.schema().LayoutById(row.layout);
        std::string sort =
            BaseClassRdnKey(def ? std::string_view(def->name) : std::string_view(), row.rdn);
        found = KeyEquals(KeyOf(sort, row.id), key);
      }
      KR_RETURN_IF_ERROR(session.Commit());
      if (!found) return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "no entry has that value");
    }
    walk.bound_sort = std::move(key);
    walk.bound_id = 0;
    walk.bound_after = false;
    walk.pending = -1;
    return Status::Ok();
  }
  size_t at = entries.keys.LowerBound(KeyOf(key, 0));
  if (mode == KR_TYPEDOWN_EXACT &&
      (at == entries.keys.size() || !KeyEquals(entries.keys[at], key))) {
    return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "no entry has that value");
  }
  Reposition(walk, at);
  return Status::Ok();
}

Status PositionFrom(Walk& walk, const Walk& source) {
  const WalkEntries& mine = *walk.entries;
  const WalkEntries& theirs = *source.entries;
  if (&mine == &theirs) {
    Reposition(walk, source.position);
    return Status::Ok();
  }
  if (mine.index != theirs.index)
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walks are ordered by other indexes");
  if (source.position >= theirs.keys.size()) {
    Reposition(walk, mine.keys.size());
    return Status::Ok();
  }
  WalkKey current = theirs.keys[source.position];
  size_t at = mine.keys.LowerBound(current);
  if (at == mine.keys.size() || mine.keys.id(at) != current.id) {
    return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "the walk does not hold that entry");
  }
  Reposition(walk, at);
  return Status::Ok();
}

// Whether a lazy walk has an entry the login may see after (forward) or before its place.
Result<bool> LazyHasEntry(Context& ctx, Walk& walk, bool forward) {
  KR_RETURN_IF_ERROR(CheckTree(ctx, walk));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  store::EntryRow row;
  KR_ASSIGN_OR_RETURN(bool found, SeekFromBound(session, walk, forward, &row));
  KR_RETURN_IF_ERROR(session.Commit());
  return found;
}

// Skips up to this many entries step by step on a lazy walk; more make its keys first.
constexpr int32_t kLazySkipSteps = 16;

// Moves a lazy walk count entries, or not at all when fewer are left that way.
Result<bool> LazySkip(Context& ctx, Walk& walk, int32_t count) {
  KR_RETURN_IF_ERROR(CheckTree(ctx, walk));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  bool forward = count > 0;
  Walk moved = walk;
  store::EntryRow row;
  for (int32_t i = 0; i < (forward ? count : -count); ++i) {
    KR_ASSIGN_OR_RETURN(bool found, SeekFromBound(session, moved, forward, &row));
    if (!found) return false;
    BoundAt(session, moved, row, forward);
  }
  KR_RETURN_IF_ERROR(session.Commit());
  walk.bound_sort = std::move(moved.bound_sort);
  walk.bound_id = moved.bound_id;
  walk.bound_after = moved.bound_after;
  walk.pending = -1;
  return true;
}

// Whether a walk stands past its last entry (forward) or at its first.
Result<bool> AtEnd(Context& ctx, Walk& walk, bool forward) {
  if (walk.remote) return forward ? walk.remote->AtEOF(ctx) : walk.remote->AtFirst(ctx);
  if (walk.lazy_parent == 0) {
    return forward ? walk.position >= walk.entries->keys.size() : walk.position == 0;
  }
  KR_ASSIGN_OR_RETURN(bool beyond, LazyHasEntry(ctx, walk, forward));
  return !beyond;
}

// Sets *out to what ask answers, asked once out is known to be good.
template <typename Ask>
Status OutFlag(uint32_t* out, Ask&& ask) {
  if (!out) return Status::Error(KR_ERR_INVALID_REQUEST, "no result pointer");
  KR_ASSIGN_OR_RETURN(bool value, ask());
  *out = value ? 1u : 0u;
  return Status::Ok();
}

// The checks of a read that do not depend on the walk's backend, then the read.
Status CheckedRead(Context& ctx, Walk& walk, ReadKind kind, uint32_t count, int32_t* iteration,
                   KrBufferHandle result) {
  if (!iteration) return Status::Error(KR_ERR_INVALID_REQUEST, "no iteration handle");
  if (count == 0) return Status::Error(KR_ERR_INVALID_REQUEST, "a read takes at least one entry");
  if (kind == ReadKind::kPrev && !(walk.directions & KR_ITR_BACKWARD)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walk was made to go forward only");
  }
  if (kind == ReadKind::kNext && !(walk.directions & KR_ITR_FORWARD)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walk was made to go back only");
  }
  if (!EqualsNoCase(ctx.tree, walk.tree)) {
    return Status::Error(KR_ERR_INVALID_REQUEST,
                         "the context has moved to another tree since the walk was made");
  }
  KR_RETURN_IF_ERROR(FindResultBuffer(result).status());
  if (walk.remote) return walk.remote->Read(ctx, kind, count, iteration, result);
  return Read(ctx, walk, kind, count, iteration, result);
}

// The checks every walk's creation makes, then the tree's backend makes it.
Status Create(Context& ctx, KrContextHandle handle, WalkRequest request, KrIteratorHandle* out) {
  if (!request.base) return Status::Error(KR_ERR_INVALID_REQUEST, "no base name");
  if (!out) return Status::Error(KR_ERR_INVALID_REQUEST, "no iterator pointer");
  KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
  return backend->CreateWalk(ctx, handle, std::move(request), out);
}

}  // namespace

extern "C" {

KrResult KrDSItrCreateList(KrContextHandle context, const char* parent, const char* layoutName,
                           const char* index, KrIteratorHandle* iterator) {
  KR_TRACE_CALL(KrDSItrCreateList, context, parent, layoutName, index, iterator);
  return WithContext(context, [&](Context& ctx) -> Status {
    WalkRequest args;
    args.base = parent;
    KR_ASSIGN_OR_RETURN(args.index, IndexNamed(index));
    if (layoutName) {
      args.tokens = {{KR_FTOK_BASE_LAYOUT, 0, {}},
                     {KR_FTOK_EQUALS, 0, {}},
                     {KR_FTOK_VALUE, KR_SYN_CLASS_NAME, layoutName},
                     {KR_FTOK_END, 0, {}}};
    }
    return Create(ctx, context, std::move(args), iterator);
  });
}

KrResult KrDSItrCreateSearch(KrContextHandle context, const char* base, uint32_t scope,
                             uint32_t infoType, KrBufferHandle filter, KrBufferHandle request,
                             uint32_t allFields, uint32_t sizeLimit, uint32_t reserved1,
                             const char* index, const char* typeDownIndex, uint32_t directions,
                             uint32_t reserved2, KrIteratorHandle* iterator) {
  KR_TRACE_CALL(KrDSItrCreateSearch, context, base, scope, infoType, filter, request, allFields,
                sizeLimit, reserved1, index, typeDownIndex, directions, reserved2, iterator);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (reserved1 != 0 || reserved2 != 0)
      return Status::Error(KR_ERR_INVALID_REQUEST, "reserved arguments must be 0");
    if (scope != KR_SCOPE_SUBORDINATES && scope != KR_SCOPE_SUBTREE) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown scope");
    }
    constexpr uint32_t kBoth = KR_ITR_FORWARD | KR_ITR_BACKWARD;
    if (directions == 0 || (directions & ~kBoth) != 0)
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown directions");
    WalkRequest args;
    args.base = base;
    args.scope = scope;
    args.size_limit = sizeLimit;
    args.directions = directions;
    KR_ASSIGN_OR_RETURN(args.index, IndexNamed(index));
    if (typeDownIndex && *typeDownIndex) {
      KR_ASSIGN_OR_RETURN(WalkIndex type_down, IndexNamed(typeDownIndex));
      if (type_down != args.index) {
        return Status::Error(KR_ERR_INVALID_REQUEST,
                             "type-down works on the index the walk is ordered by");
      }
    }
    KR_ASSIGN_OR_RETURN(args.choice, FieldChoiceOf(infoType, allFields, request));
    KR_ASSIGN_OR_RETURN(args.tokens, FilterOfBuffer(filter));
    return Create(ctx, context, std::move(args), iterator);
  });
}

KrResult KrDSItrDestroy(KrIteratorHandle iterator) {
  KR_TRACE_CALL(KrDSItrDestroy, iterator);
  WalkRef* ref = Walks().Find(iterator);
  if (!ref) return KR_ERR_INVALID_HANDLE;
  std::shared_ptr<Walk> walk = ref->walk.lock();
  if (!walk) {
    // The context went first and took the walk with it; only the handle is left to free.
    Walks().Remove(iterator);
    return KR_ERR_INVALID_HANDLE;
  }
  return WithContext(walk->context, [&](Context& ctx) -> Status {
    std::erase_if(ctx.owned, [&](const std::shared_ptr<void>& p) { return p.get() == walk.get(); });
    Walks().Remove(iterator);
    return Status::Ok();
  });
}

KrResult KrDSItrClone(KrIteratorHandle iterator, KrIteratorHandle* clone) {
  KR_TRACE_CALL(KrDSItrClone, iterator, clone);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    if (!clone) return Status::Error(KR_ERR_INVALID_REQUEST, "no iterator pointer");
    auto copy = std::make_shared<Walk>(walk);
    copy->pending = -1;
    if (walk.remote) {
      KR_ASSIGN_OR_RETURN(copy->remote, walk.remote->Clone(ctx));
    }
    return AttachWalk(ctx, std::move(copy), clone);
  });
}

KrResult KrDSItrAtFirst(KrIteratorHandle iterator, uint32_t* atFirst) {
  KR_TRACE_CALL(KrDSItrAtFirst, iterator, atFirst);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) {
    return OutFlag(atFirst, [&] { return AtEnd(ctx, walk, false); });
  });
}

KrResult KrDSItrAtEOF(KrIteratorHandle iterator, uint32_t* atEOF) {
  KR_TRACE_CALL(KrDSItrAtEOF, iterator, atEOF);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) {
    return OutFlag(atEOF, [&] { return AtEnd(ctx, walk, true); });
  });
}

KrResult KrDSItrGetInfo(KrIteratorHandle iterator, KrIteratorInfo* info) {
  KR_TRACE_CALL(KrDSItrGetInfo, iterator, info);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    if (!info) return Status::Error(KR_ERR_INVALID_REQUEST, "no information pointer");
    if (walk.remote) return walk.remote->GetInfo(ctx, info);
    KR_RETURN_IF_ERROR(Materialise(ctx, walk));
    KrIteratorInfo out{};
    out.count = static_cast<uint32_t>(walk.entries->keys.size());
    out.position = static_cast<uint32_t>(walk.position);
    out.scope = walk.scope;
    out.directions = walk.directions;
    CopyOut(WalkIndexName(walk.entries->index), out.index, sizeof out.index);
    *info = out;
    return Status::Ok();
  });
}

KrResult KrDSItrGetPosition(KrIteratorHandle iterator, uint32_t* position) {
  KR_TRACE_CALL(KrDSItrGetPosition, iterator, position);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    if (!position) return Status::Error(KR_ERR_INVALID_REQUEST, "no position pointer");
    if (walk.remote) {
      KR_ASSIGN_OR_RETURN(*position, walk.remote->Position(ctx));
      return Status::Ok();
    }
    KR_RETURN_IF_ERROR(Materialise(ctx, walk));
    *position = static_cast<uint32_t>(walk.position);
    return Status::Ok();
  });
}

KrResult KrDSItrSetPosition(KrIteratorHandle iterator, uint32_t position) {
  KR_TRACE_CALL(KrDSItrSetPosition, iterator, position);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    if (walk.remote) return walk.remote->SetPosition(ctx, position);
    KR_RETURN_IF_ERROR(Materialise(ctx, walk));
    if (position > walk.entries->keys.size())
      return Status::Error(KR_ERR_NO_MORE_ENTRIES, "position beyond the walk");
    Reposition(walk, position);
    return Status::Ok();
  });
}

KrResult KrDSItrSetPositionFromIterator(KrIteratorHandle iterator, KrIteratorHandle source) {
  KR_TRACE_CALL(KrDSItrSetPositionFromIterator, iterator, source);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    WalkRef* ref = Walks().Find(source);
    std::shared_ptr<Walk> from = ref ? ref->walk.lock() : nullptr;
    // The source must be live and of this thread; a walk of another thread might be moving.
    Context* from_ctx = from ? FindContext(from->context) : nullptr;
    if (!from_ctx) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown source iterator");
    if (!walk.remote != !from->remote)
      return Status::Error(KR_ERR_INVALID_REQUEST, "the walks are of different trees");
    if (walk.remote) return walk.remote->SetPositionFrom(ctx, *from->remote);
    KR_RETURN_IF_ERROR(Materialise(*from_ctx, *from));
    KR_RETURN_IF_ERROR(Materialise(ctx, walk));
    return PositionFrom(walk, *from);
  });
}

KrResult KrDSItrTypeDown(KrIteratorHandle iterator, const char* index, const char* value,
                         uint32_t mode, uint32_t reserved) {
  KR_TRACE_CALL(KrDSItrTypeDown, iterator, index, value, mode, reserved);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    if (!value) return Status::Error(KR_ERR_INVALID_REQUEST, "no value");
    if (reserved != 0) return Status::Error(KR_ERR_INVALID_REQUEST, "reserved argument must be 0");
    if (mode != KR_TYPEDOWN_EXACT && mode != KR_TYPEDOWN_AT_OR_AFTER) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown type-down mode");
    }
    std::optional<WalkIndex> named;
    if (index && *index) {
      KR_ASSIGN_OR_RETURN(named, IndexNamed(index));
    }
    if (walk.remote) return walk.remote->TypeDown(ctx, index, value, mode);
    return TypeDown(ctx, walk, named, value, mode);
  });
}

KrResult KrDSItrSkip(KrIteratorHandle iterator, int32_t count, uint32_t* moved) {
  KR_TRACE_CALL(KrDSItrSkip, iterator, count, moved);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    if (!moved) return Status::Error(KR_ERR_INVALID_REQUEST, "no result pointer");
    if (count < 0 && !(walk.directions & KR_ITR_BACKWARD)) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "the walk was made to go forward only");
    }
    if (count > 0 && !(walk.directions & KR_ITR_FORWARD)) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "the walk was made to go back only");
    }
    if (count == 0) {
      *moved = 0;
      return Status::Ok();
    }
    if (walk.remote) {
      KR_ASSIGN_OR_RETURN(bool inside, walk.remote->Skip(ctx, count));
      *moved = inside ? 1u : 0u;
      return Status::Ok();
    }
    if (walk.lazy_parent != 0 && count >= -kLazySkipSteps && count <= kLazySkipSteps) {
      KR_ASSIGN_OR_RETURN(bool inside, LazySkip(ctx, walk, count));
      *moved = inside ? 1u : 0u;
      return Status::Ok();
    }
    KR_RETURN_IF_ERROR(Materialise(ctx, walk));
    int64_t target = static_cast<int64_t>(walk.position) + count;
    bool inside = target >= 0 && target <= static_cast<int64_t>(walk.entries->keys.size());
    if (inside) Reposition(walk, static_cast<size_t>(target));
    *moved = inside ? 1u : 0u;
    return Status::Ok();
  });
}

KrResult KrDSItrGetNext(KrIteratorHandle iterator, uint32_t count, int32_t* iteration,
                        KrBufferHandle result) {
  KR_TRACE_CALL(KrDSItrGetNext, iterator, count, trace::InOut(iteration), result);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) {
    return CheckedRead(ctx, walk, ReadKind::kNext, count, iteration, result);
  });
}

KrResult KrDSItrGetPrev(KrIteratorHandle iterator, uint32_t count, int32_t* iteration,
                        KrBufferHandle result) {
  KR_TRACE_CALL(KrDSItrGetPrev, iterator, count, trace::InOut(iteration), result);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) {
    return CheckedRead(ctx, walk, ReadKind::kPrev, count, iteration, result);
  });
}

KrResult KrDSItrGetCurrent(KrIteratorHandle iterator, int32_t* iteration, KrBufferHandle result) {
  KR_TRACE_CALL(KrDSItrGetCurrent, iterator, trace::InOut(iteration), result);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) {
    return CheckedRead(ctx, walk, ReadKind::kCurrent, 1, iteration, result);
  });
}

KrResult KrDSItrCount(KrIteratorHandle iterator, uint32_t* count) {
  KR_TRACE_CALL(KrDSItrCount, iterator, count);
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    if (!count) return Status::Error(KR_ERR_INVALID_REQUEST, "no count pointer");
    if (walk.remote) {
      KR_ASSIGN_OR_RETURN(*count, walk.remote->Count(ctx));
      return Status::Ok();
    }
    KR_RETURN_IF_ERROR(Materialise(ctx, walk));
    *count = static_cast<uint32_t>(walk.entries->keys.size());
    return Status::Ok();
  });
}

}  // extern "C"
