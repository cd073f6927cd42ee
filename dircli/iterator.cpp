// Ordered walks: made from a search over a container's subordinates or subtree, positioned by binary search, read entry by entry.
#include "dircli/iterator.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "dircli/filter.h"
#include "dircli/names.h"
#include "dircli/search_scan.h"

namespace dircli {

HandleTable<WalkRef>& Walks() {
  static HandleTable<WalkRef>* table = new HandleTable<WalkRef>();  // outlives every static
  return *table;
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

Status Attach(Context& ctx, std::shared_ptr<Walk> walk, KrIteratorHandle* out) {
  ctx.owned.push_back(walk);
  KrIteratorHandle handle = Walks().Add(std::make_unique<WalkRef>(WalkRef{walk}));
  if (!handle) {
    ctx.owned.pop_back();
    return Status::Error(KR_ERR_INSUFFICIENT_MEMORY, "no iterator handle left");
  }
  *out = handle;
  return Status::Ok();
}

Result<WalkIndex> IndexNamed(const char* name) {
  std::optional<WalkIndex> index = ParseWalkIndex(name);
  if (!index) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no index " + std::string(name));
  return *index;
}

struct CreateArgs {
  const char* base = nullptr;
  uint32_t scope = KR_SCOPE_SUBORDINATES;
  std::vector<FilterToken> tokens;
  FieldChoice choice;
  uint32_t size_limit = 0;
  WalkIndex index = WalkIndex::kBaseClassRdn;
  uint32_t directions = KR_ITR_FORWARD | KR_ITR_BACKWARD;
};

// A container's children through the covering (parent, layout, rdn) index; the values of
// one field of entries in an id range through the covering (field, entry, data) index; the
// values of one entry; the sub-containers of a container.
constexpr const char* kChildren = "SELECT id, rdn, layout FROM entry WHERE parent = ?1";
constexpr const char* kValuesInRange = "SELECT entry, data FROM value WHERE field = ?1 AND entry BETWEEN ?2 AND ?3";
constexpr const char* kValuesOfEntry = "SELECT data FROM value WHERE entry = ?1 AND field = ?2";
constexpr const char* kSubContainers = "SELECT id FROM entry WHERE parent = ?1 AND child_count > 0";

// A container's values come from one pass over its id range while the children fill at
// least one id in this many, and otherwise from one look-up per child.
constexpr int64_t kMaxIdSpread = 8;

// The keys of every entry below base when the filter admits all of them. Per container one
// pass over its children and one over the index field's values in their id range, merged by
// a table indexed by id; nothing per entry but its key and, for a login that is no
// supervisor of the tree, its browse right.
Status ReadAllKeys(Session& session, const store::EntryRow& base, bool subtree, const store::FieldTypeDef* field,
                   WalkIndex index, WalkKeyBuilder& keys) {
  const store::Schema& schema = session.schema();
  store::Db& db = session.store().db();
  bool check_rights = !session.who().supervisor;
  store::EntryRow row;  // reused: what a rights check reads
  // Under "_BaseClass,_RDN" the value is the layout name; children mostly share a few.
  int64_t layout_id = -1;
  std::string_view layout_name;
  std::vector<int64_t> ids;       // of the container's children taken, from entry number first
  std::vector<uint32_t> by_id;    // id - low to the place in ids, or kAbsent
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
      for (size_t i = 0; i < ids.size(); ++i) by_id[static_cast<size_t>(ids[i] - low)] = static_cast<uint32_t>(i);
      store::Stmt s = db.Prepare(kValuesInRange);
      s.Bind(1, field->id).Bind(2, low).Bind(3, high);
      while (s.Step()) {
        uint32_t at = by_id[static_cast<size_t>(s.Int(0) - low)];
        if (at != kAbsent) keys.AddValue(first + at, s.Blob(1));
      }
      KR_RETURN_IF_ERROR(s.status());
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

Status Create(Context& ctx, KrContextHandle handle, const CreateArgs& args, KrIteratorHandle* out) {
  if (!args.base) return Status::Error(KR_ERR_INVALID_REQUEST, "no base name");
  if (!out) return Status::Error(KR_ERR_INVALID_REQUEST, "no iterator pointer");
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
  WalkKeyBuilder keys(args.index, entries->syntax);
  keys.Reserve(base.child_count);
  if (filter.MatchesAll()) {
    KR_RETURN_IF_ERROR(ReadAllKeys(session, base, options.subtree, options.with_field, args.index, keys));
  } else {
    KR_RETURN_IF_ERROR(ScanSubordinates(
        session, base, filter, options, [&](const store::EntryRow& entry, std::span<const std::string> values) {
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
  auto walk = std::make_shared<Walk>();
  walk->context = handle;
  walk->tree = ctx.tree;
  walk->entries = std::move(entries);
  walk->scope = args.scope;
  walk->directions = args.directions;
  walk->choice = args.choice;
  return Attach(ctx, std::move(walk), out);
}

enum class ReadKind { kNext, kPrev, kCurrent };

// Moving the walk drops what an unfinished read still owed.
void Reposition(Walk& walk, size_t position) {
  walk.position = position;
  walk.pending = -1;
}

Status Read(Context& ctx, Walk& walk, ReadKind kind, uint32_t count, int32_t* iteration, KrBufferHandle result) {
  if (!iteration) return Status::Error(KR_ERR_INVALID_REQUEST, "no iteration handle");
  if (count == 0) return Status::Error(KR_ERR_INVALID_REQUEST, "a read takes at least one entry");
  if (kind == ReadKind::kPrev && !(walk.directions & KR_ITR_BACKWARD)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walk was made to go forward only");
  }
  if (kind == ReadKind::kNext && !(walk.directions & KR_ITR_FORWARD)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walk was made to go back only");
  }
  if (!EqualsNoCase(ctx.tree, walk.tree)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "the context has moved to another tree since the walk was made");
  }
  Buffer* out = FindBuffer(result);
  if (!out) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown result buffer");
  bool forward = kind != ReadKind::kPrev;
  uint32_t left = count;
  if (*iteration != -1) {
    if (kind == ReadKind::kCurrent || *iteration != walk.pending || walk.pending_forward != forward) {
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
  while (left > 0) {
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
            return Status::Error(KR_ERR_RESULT_TOO_SMALL, "an entry does not fit the result buffer");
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
  walk.position = position;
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

Status TypeDown(Walk& walk, const char* index, const char* value, uint32_t mode, uint32_t reserved) {
  if (!value) return Status::Error(KR_ERR_INVALID_REQUEST, "no value");
  if (reserved != 0) return Status::Error(KR_ERR_INVALID_REQUEST, "reserved argument must be 0");
  if (mode != KR_TYPEDOWN_EXACT && mode != KR_TYPEDOWN_AT_OR_AFTER) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "unknown type-down mode");
  }
  const WalkEntries& entries = *walk.entries;
  if (index && *index) {
    KR_ASSIGN_OR_RETURN(WalkIndex named, IndexNamed(index));
    if (named != entries.index) return Status::Error(KR_ERR_INVALID_REQUEST, "the walk is ordered by another index");
  }
  std::string key = TypeDownKey(entries.index, entries.syntax, value);
  size_t at = entries.keys.LowerBound(KeyOf(key, 0));
  if (mode == KR_TYPEDOWN_EXACT && (at == entries.keys.size() || !KeyEquals(entries.keys[at], key))) {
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
  if (mine.index != theirs.index) return Status::Error(KR_ERR_INVALID_REQUEST, "the walks are ordered by other indexes");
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

Status OutFlag(uint32_t* out, bool value) {
  if (!out) return Status::Error(KR_ERR_INVALID_REQUEST, "no result pointer");
  *out = value ? 1u : 0u;
  return Status::Ok();
}

}  // namespace

extern "C" {

KrResult KrDSItrCreateList(KrContextHandle context, const char* parent, const char* layoutName, const char* index,
                           KrIteratorHandle* iterator) {
  return WithContext(context, [&](Context& ctx) -> Status {
    CreateArgs args;
    args.base = parent;
    KR_ASSIGN_OR_RETURN(args.index, IndexNamed(index));
    if (layoutName) {
      args.tokens = {{KR_FTOK_BASE_LAYOUT, 0, {}}, {KR_FTOK_EQUALS, 0, {}},
                     {KR_FTOK_VALUE, KR_SYN_CLASS_NAME, layoutName}, {KR_FTOK_END, 0, {}}};
    }
    return Create(ctx, context, args, iterator);
  });
}

KrResult KrDSItrCreateSearch(KrContextHandle context, const char* base, uint32_t scope, uint32_t infoType,
                             KrBufferHandle filter, KrBufferHandle request, uint32_t allFields, uint32_t sizeLimit,
                             uint32_t reserved1, const char* index, const char* typeDownIndex, uint32_t directions,
                             uint32_t reserved2, KrIteratorHandle* iterator) {
  return WithContext(context, [&](Context& ctx) -> Status {
    if (reserved1 != 0 || reserved2 != 0) return Status::Error(KR_ERR_INVALID_REQUEST, "reserved arguments must be 0");
    if (scope != KR_SCOPE_SUBORDINATES && scope != KR_SCOPE_SUBTREE) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown scope");
    }
    constexpr uint32_t kBoth = KR_ITR_FORWARD | KR_ITR_BACKWARD;
    if (directions == 0 || (directions & ~kBoth) != 0) return Status::Error(KR_ERR_INVALID_REQUEST, "unknown directions");
    CreateArgs args;
    args.base = base;
    args.scope = scope;
    args.size_limit = sizeLimit;
    args.directions = directions;
    KR_ASSIGN_OR_RETURN(args.index, IndexNamed(index));
    if (typeDownIndex && *typeDownIndex) {
      KR_ASSIGN_OR_RETURN(WalkIndex type_down, IndexNamed(typeDownIndex));
      if (type_down != args.index) {
        return Status::Error(KR_ERR_INVALID_REQUEST, "type-down works on the index the walk is ordered by");
      }
    }
    KR_ASSIGN_OR_RETURN(args.choice, FieldChoiceOf(infoType, allFields, request));
    KR_ASSIGN_OR_RETURN(args.tokens, FilterOfBuffer(filter));
    return Create(ctx, context, args, iterator);
  });
}

KrResult KrDSItrDestroy(KrIteratorHandle iterator) {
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
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) -> Status {
    if (!clone) return Status::Error(KR_ERR_INVALID_REQUEST, "no iterator pointer");
    auto copy = std::make_shared<Walk>(walk);
    copy->pending = -1;
    return Attach(ctx, std::move(copy), clone);
  });
}

KrResult KrDSItrAtFirst(KrIteratorHandle iterator, uint32_t* atFirst) {
  return WithWalk(iterator, [&](Context&, Walk& walk) { return OutFlag(atFirst, walk.position == 0); });
}

KrResult KrDSItrAtEOF(KrIteratorHandle iterator, uint32_t* atEOF) {
  return WithWalk(iterator, [&](Context&, Walk& walk) {
    return OutFlag(atEOF, walk.position >= walk.entries->keys.size());
  });
}

KrResult KrDSItrGetInfo(KrIteratorHandle iterator, KrIteratorInfo* info) {
  return WithWalk(iterator, [&](Context&, Walk& walk) -> Status {
    if (!info) return Status::Error(KR_ERR_INVALID_REQUEST, "no information pointer");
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
  return WithWalk(iterator, [&](Context&, Walk& walk) -> Status {
    if (!position) return Status::Error(KR_ERR_INVALID_REQUEST, "no position pointer");
    *position = static_cast<uint32_t>(walk.position);
    return Status::Ok();
  });
}

KrResult KrDSItrSetPosition(KrIteratorHandle iterator, uint32_t position) {
  return WithWalk(iterator, [&](Context&, Walk& walk) -> Status {
    if (position > walk.entries->keys.size()) return Status::Error(KR_ERR_NO_MORE_ENTRIES, "position beyond the walk");
    Reposition(walk, position);
    return Status::Ok();
  });
}

KrResult KrDSItrSetPositionFromIterator(KrIteratorHandle iterator, KrIteratorHandle source) {
  return WithWalk(iterator, [&](Context&, Walk& walk) -> Status {
    WalkRef* ref = Walks().Find(source);
    std::shared_ptr<Walk> from = ref ? ref->walk.lock() : nullptr;
    // The source must be live and of this thread; a walk of another thread might be moving.
    if (!from || !FindContext(from->context)) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown source iterator");
    return PositionFrom(walk, *from);
  });
}

KrResult KrDSItrTypeDown(KrIteratorHandle iterator, const char* index, const char* value, uint32_t mode,
                         uint32_t reserved) {
  return WithWalk(iterator, [&](Context&, Walk& walk) { return TypeDown(walk, index, value, mode, reserved); });
}

KrResult KrDSItrSkip(KrIteratorHandle iterator, int32_t count, uint32_t* moved) {
  return WithWalk(iterator, [&](Context&, Walk& walk) -> Status {
    if (!moved) return Status::Error(KR_ERR_INVALID_REQUEST, "no result pointer");
    if (count < 0 && !(walk.directions & KR_ITR_BACKWARD)) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "the walk was made to go forward only");
    }
    if (count > 0 && !(walk.directions & KR_ITR_FORWARD)) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "the walk was made to go back only");
    }
    int64_t target = static_cast<int64_t>(walk.position) + count;
    bool inside = count != 0 && target >= 0 && target <= static_cast<int64_t>(walk.entries->keys.size());
    if (inside) Reposition(walk, static_cast<size_t>(target));
    *moved = inside ? 1u : 0u;
    return Status::Ok();
  });
}

KrResult KrDSItrGetNext(KrIteratorHandle iterator, uint32_t count, int32_t* iteration, KrBufferHandle result) {
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) {
    return Read(ctx, walk, ReadKind::kNext, count, iteration, result);
  });
}

KrResult KrDSItrGetPrev(KrIteratorHandle iterator, uint32_t count, int32_t* iteration, KrBufferHandle result) {
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) {
    return Read(ctx, walk, ReadKind::kPrev, count, iteration, result);
  });
}

KrResult KrDSItrGetCurrent(KrIteratorHandle iterator, int32_t* iteration, KrBufferHandle result) {
  return WithWalk(iterator, [&](Context& ctx, Walk& walk) {
    return Read(ctx, walk, ReadKind::kCurrent, 1, iteration, result);
  });
}

KrResult KrDSItrCount(KrIteratorHandle iterator, uint32_t* count) {
  return WithWalk(iterator, [&](Context&, Walk& walk) -> Status {
    if (!count) return Status::Error(KR_ERR_INVALID_REQUEST, "no count pointer");
    *count = static_cast<uint32_t>(walk.entries->keys.size());
    return Status::Ok();
  });
}

}  // extern "C"
