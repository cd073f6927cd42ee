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
#include "dircli/store/store_vfs.h"
#include "dircli/store_backend.h"

namespace dircli {

// The table holds only weak references; each walk belongs to its context's owned list. A handle
// can therefore outlive its walk, and whoever looks one up must lock the reference and deal with a
// walk that has gone.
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
  // The lock holds a share of the walk until body returns, so the Walk& passed to body stays valid
  // for the whole call.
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

// Defined outside the unnamed namespace because Walk, a type of the dircli namespace, holds a
// pointer to it. The layout names are lowered so that a plain byte comparison gives the order of
// the keys.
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
  // The schema generation is the only test of freshness. The reference returned points into
  // walk.layouts and is good until a later call for this walk replaces the order.
  if (walk.layouts && walk.layouts->generation == schema.generation) return walk.layouts->layouts;
  // A new order is built instead of changing the old one, since a cloned walk, or the working copy
  // in LazySkip, may share the old object.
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

// The texts of one seek by direction (back, forward) and bound: select, then a bound on column
// by parameter param, then the order by column and tail. They live as long as the process,
// as the statement cache needs.
using SeekTexts = std::array<std::array<std::string, 3>, 2>;
SeekTexts SeekTextsOf(const char* select, const char* column, const char* param, const char* tail) {
  SeekTexts t;
  const char* ops[2][3] = {{"", " <= ", " < "}, {"", " >= ", " > "}};
  for (int f = 0; f < 2; ++f) {
    for (int b = 0; b < 3; ++b) {
      std::string where = b ? std::string(" AND ") + column + ops[f][b] + param : std::string();
      t[f][b] = std::string(select) + where + " ORDER BY " + column + (f ? "" : " DESC") + tail;
    }
  }
  return t;
}

constexpr const char* kSelectEntry =
    "SELECT id, parent, rdn, layout, flags, child_count, mtime FROM entry WHERE parent = ?1";

// The child of one layout next to a name.
const char* SeekSql(bool forward, SeekBound bound) {
  static const SeekTexts texts = SeekTextsOf(
      (std::string(kSelectEntry) + " AND layout = ?2").c_str(), "rdn", "?3", " LIMIT 1");
  return texts[forward ? 1 : 0][bound].c_str();
}

// Fills row from the columns of kSelectEntry, starting at column first.
void TakeRow(const store::Stmt& s, int first, store::EntryRow* row) {
  row->id = s.Int(first);
  row->parent = s.Int(first + 1);
  row->rdn.assign(s.Text(first + 2));
  row->layout = s.Int(first + 3);
  row->flags = static_cast<uint32_t>(s.Int(first + 4));
  row->child_count = static_cast<uint32_t>(s.Int(first + 5));
  row->mtime = static_cast<uint32_t>(s.Int(first + 6));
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
  TakeRow(s, 0, row);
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

}  // namespace

struct dircli::KeyGroup {
  std::string key;
  store::WalStamp read_under;  // the tree's stamp before the transaction that read it
  // A key from which, going forward, this is the first group of the container.
  std::optional<std::string> first_from;
  std::vector<std::pair<std::string, store::EntryRow>> members;  // by lowered relative name
};

namespace {

// The tree's stamp before a walk's transaction begins: what it reads is the tree as it stood
// then, or later.
Result<std::optional<store::WalStamp>> BeginWalk(Session& session, Context& ctx) {
  KR_RETURN_IF_ERROR(session.Open(ctx));
  std::optional<store::WalStamp> stamp = session.store().db().Stamp();
  KR_RETURN_IF_ERROR(session.Begin(false));
  return stamp;
}

// The seeks of a walk by a field may pass over this many entries of other containers (or,
// among the entries without a value, entries with one), and twice the container's children,
// before they leave the walk to its keys: making them costs about one container's reading.
constexpr uint64_t kPassFloor = 256;

// The values of one field in key order from a bound (none: from either end), each with its
// entry; and the children of a container by relative name from a bound.
const char* ValuedSql(bool forward, SeekBound bound) {
  static const SeekTexts texts = SeekTextsOf(
      "SELECT v.key, e.id, e.parent, e.rdn, e.layout, e.flags, e.child_count, e.mtime "
      "FROM value AS v CROSS JOIN entry AS e ON e.id = v.entry "
      "WHERE v.field = ?1 AND v.key IS NOT NULL",
      "v.key", "?2", "");
  return texts[forward ? 1 : 0][bound].c_str();
}

const char* ChildrenSql(bool forward, SeekBound bound) {
  static const SeekTexts texts = SeekTextsOf(kSelectEntry, "rdn", "?2", "");
  return texts[forward ? 1 : 0][bound].c_str();
}

constexpr const char* kHasValue = "SELECT 1 FROM value WHERE entry = ?1 AND field = ?2 LIMIT 1";
// "+key" keeps the planner on the entry's own values (the primary key): the field's key index
// would be read through every key below this one.
constexpr const char* kHasLowerKey =
    "SELECT 1 FROM value WHERE entry = ?1 AND field = ?2 AND +key < ?3 LIMIT 1";

// One seek of a walk by a field.
struct FieldSeek {
  Session& session;
  Walk& walk;
  std::optional<store::WalStamp> stamp;

  Status Pass() {
    if (++walk.passed <= kPassFloor + 2 * uint64_t{walk.lazy_children}) return Status::Ok();
    walk.too_wide = true;
    return Status::Error(KR_ERR_STORE_FAILURE, "the walk's keys are made instead");
  }
};

// The first member of a key group on from the bound (rdn, after) in the direction, from the
// group's end when unbounded, that has no lower key and that the login may see.
Result<bool> PickMember(FieldSeek& seek, const KeyGroup& group, bool forward, bool bounded,
                        std::string_view rdn, bool after, store::EntryRow* row, std::string* sort) {
  const auto& members = group.members;
  // Members before at lie before the bound's place: below rdn, or up to it when after.
  size_t at = forward ? 0 : members.size();
  if (bounded) {
    at = static_cast<size_t>(std::partition_point(members.begin(), members.end(),
                                                  [&](const auto& m) {
                                                    return after ? m.first <= rdn : m.first < rdn;
                                                  }) -
                             members.begin());
  }
  for (size_t i = at; forward ? i < members.size() : i > 0; forward ? ++i : --i) {
    const auto& [lowered, member] = members[forward ? i : i - 1];
    store::Stmt s = seek.session.store().db().Prepare(kHasLowerKey);
    s.Bind(1, member.id).Bind(2, seek.walk.lazy_field).BindStaticBlob(3, group.key);
    bool lower = s.Step();
    KR_RETURN_IF_ERROR(s.status());
    if (lower) continue;  // its place is at its lowest key
    KR_ASSIGN_OR_RETURN(bool visible, seek.session.CanBrowse(member));
    if (!visible) continue;
    *row = member;
    std::string_view key(group.key);
    *sort = FieldIndexKey(&key, lowered);
    return true;
  }
  return false;
}

// The key group read last on this thread, with the store file, container and field it is
// of: a walk made afresh over the same container starts from it while the tree's stamp holds.
struct ThreadGroup {
  std::string store;
  int64_t parent = 0, field = 0;
  std::shared_ptr<const KeyGroup> group;
};
ThreadGroup& GroupOfThread() {
  thread_local ThreadGroup kept;
  return kept;
}

// The key group a seek may start from: its walk's, else the thread's of the same container.
std::shared_ptr<const KeyGroup> KeptGroup(FieldSeek& seek) {
  const Walk& walk = seek.walk;
  if (!seek.stamp) return nullptr;
  if (walk.group && walk.group->read_under == *seek.stamp) return walk.group;
  const ThreadGroup& kept = GroupOfThread();
  if (kept.group && kept.group->read_under == *seek.stamp && kept.parent == walk.lazy_parent &&
      kept.field == walk.lazy_field && kept.store == seek.session.store().path()) {
    return kept.group;
  }
  return nullptr;
}

void KeepGroup(FieldSeek& seek, std::shared_ptr<const KeyGroup> group) {
  ThreadGroup& kept = GroupOfThread();
  kept.store = seek.session.store().path();
  kept.parent = seek.walk.lazy_parent;
  kept.field = seek.walk.lazy_field;
  kept.group = group;
  seek.walk.group = std::move(group);
}

// The entries with a value, key by key from the bound from (null: from the end, going back).
Result<bool> SeekValued(FieldSeek& seek, bool forward, const FieldIndexParts* from, bool after,
                        store::EntryRow* row, std::string* sort) {
  Walk& walk = seek.walk;
  SeekBound key_bound = kNoBound;
  bool within = from && from->has_rdn;  // the bound falls among the entries of from->key
  if (from) key_bound = forward || from->has_rdn ? kInclusive : kExclusive;
  std::string_view start = from ? from->key : std::string_view();
  // The group read last serves while the tree stands as it was: the bound falls among its
  // entries, or, going forward from a value alone, it is the first group on from there.
  std::shared_ptr<const KeyGroup> kept = KeptGroup(seek);
  if (from && kept &&
      (within ? kept->key == from->key
              : forward && kept->first_from && *kept->first_from == from->key)) {
    KR_ASSIGN_OR_RETURN(bool found,
                        PickMember(seek, *kept, forward, within, from->rdn, after, row, sort));
    if (found) return true;
    key_bound = kExclusive;
    within = false;
    start = kept->key;
  }
  store::Stmt s = seek.session.store().db().Prepare(ValuedSql(forward, key_bound));
  s.Bind(1, walk.lazy_field);
  if (key_bound != kNoBound) s.BindStaticBlob(2, start);  // kept and from outlive s
  std::shared_ptr<KeyGroup> group;
  bool first = true;  // no entry of the container met yet
  auto settle = [&]() -> Result<bool> {
    std::sort(group->members.begin(), group->members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    bool bounded = within && group->key == from->key;
    if (seek.stamp) {
      group->read_under = *seek.stamp;
      if (first && forward && key_bound == kInclusive) group->first_from.emplace(start);
      KeepGroup(seek, group);
    }
    first = false;
    return PickMember(seek, *group, forward, bounded, bounded ? from->rdn : std::string_view(),
                      after, row, sort);
  };
  while (s.Step()) {
    std::string_view key = s.Blob(0);
    if (!group || key != group->key) {
      if (group && !group->members.empty()) {
        KR_ASSIGN_OR_RETURN(bool found, settle());
        if (found) return true;
      }
      group = std::make_shared<KeyGroup>();
      group->key.assign(key);
    }
    if (s.Int(2) != walk.lazy_parent) {
      KR_RETURN_IF_ERROR(seek.Pass());
      continue;
    }
    store::EntryRow member;
    TakeRow(s, 1, &member);
    std::string lowered = Lower(member.rdn);
    group->members.emplace_back(std::move(lowered), std::move(member));
  }
  KR_RETURN_IF_ERROR(s.status());
  if (group && !group->members.empty()) return settle();
  return false;
}

// The entries without a value, by relative name from the bound from (null: from either end).
Result<bool> SeekValueless(FieldSeek& seek, bool forward, const FieldIndexParts* from, bool after,
                           store::EntryRow* row, std::string* sort) {
  SeekBound bound = !from || !from->has_rdn ? kNoBound : forward == after ? kExclusive : kInclusive;
  store::Db& db = seek.session.store().db();
  store::Stmt s = db.Prepare(ChildrenSql(forward, bound));
  s.Bind(1, seek.walk.lazy_parent);
  if (bound != kNoBound) s.BindStatic(2, from->rdn);  // the bound outlives s
  store::EntryRow child;
  while (s.Step()) {
    TakeRow(s, 0, &child);
    store::Stmt has = db.Prepare(kHasValue);
    has.Bind(1, child.id).Bind(2, seek.walk.lazy_field);
    bool valued = has.Step();
    KR_RETURN_IF_ERROR(has.status());
    if (valued) {
      KR_RETURN_IF_ERROR(seek.Pass());
      continue;
    }
    KR_ASSIGN_OR_RETURN(bool visible, seek.session.CanBrowse(child));
    if (!visible) continue;
    *row = std::move(child);
    *sort = FieldIndexKey(nullptr, Lower(row->rdn));
    return true;
  }
  KR_RETURN_IF_ERROR(s.status());
  return false;
}

// The entry a walk by a field reads next from a bound: forward, the first at or after it;
// backward, the last before it. Entries with a value come first, then those without.
Result<bool> SeekByField(FieldSeek& seek, std::string_view bound, bool after, bool forward,
                         store::EntryRow* row, std::string* sort) {
  FieldIndexParts from = SplitFieldIndexKey(bound);
  if (forward) {
    if (from.has_value) {
      KR_ASSIGN_OR_RETURN(bool found, SeekValued(seek, true, &from, after, row, sort));
      if (found) return true;
    }
    return SeekValueless(seek, true, from.has_value ? nullptr : &from, after, row, sort);
  }
  if (!from.has_value) {
    KR_ASSIGN_OR_RETURN(bool found, SeekValueless(seek, false, &from, after, row, sort));
    if (found) return true;
  }
  return SeekValued(seek, false, from.has_value ? &from : nullptr, after, row, sort);
}

// A lazy walk's entry next to a bound (key bytes, or just after the entry of them), and its
// key bytes in *sort; stamp is the tree's before the transaction.
Result<bool> SeekLazy(Session& session, Walk& walk, const std::optional<store::WalStamp>& stamp,
                      std::string_view bound, bool after, bool forward, store::EntryRow* row,
                      std::string* sort) {
  if (walk.entries->index != WalkIndex::kBaseClassRdn) {
    FieldSeek seek{session, walk, stamp};
    return SeekByField(seek, bound, after, forward, row, sort);
  }
  KR_ASSIGN_OR_RETURN(bool found,
                      SeekVisible(session, walk.lazy_parent, LayoutsInOrder(session, walk),
                                  std::string(bound), after, forward, row));
  if (found) {
    const store::LayoutDef* def = session.schema().LayoutById(row->layout);
    *sort = BaseClassRdnKey(def ? std::string_view(def->name) : std::string_view(), row->rdn);
  }
  return found;
}

// The lazy walk's bound just after (forward) or at (backward) an entry it read, of key bytes sort.
void BoundAt(Walk& walk, const store::EntryRow& row, std::string sort, bool after) {
  walk.bound_sort = std::move(sort);
  walk.bound_id = after ? row.id + 1 : row.id;
  walk.bound_after = after;
}

Result<bool> SeekFromBound(Session& session, Walk& walk,
                           const std::optional<store::WalStamp>& stamp, bool forward,
                           store::EntryRow* row, std::string* sort) {
  return SeekLazy(session, walk, stamp, walk.bound_sort, walk.bound_after, forward, row, sort);
}

// Runs op on a walk; when a lazy walk's seek gave up, its keys are made at the place it had
// and op runs again on them.
template <typename Op>
Status Widening(Context& ctx, Walk& walk, Op&& op);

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
    const char* name = WalkIndexField(entries->index);
    const store::FieldTypeDef* field = name ? session.schema().Field(name) : nullptr;
    KR_RETURN_IF_ERROR(ReadAllKeys(session, *base, false, field, entries->index, keys));
  }
  KR_RETURN_IF_ERROR(session.Commit());
  KR_ASSIGN_OR_RETURN(entries->keys, keys.Build(0));
  walk.position = entries->keys.LowerBound(KeyOf(walk.bound_sort, walk.bound_id));
  walk.entries = std::move(entries);
  walk.lazy_parent = 0;
  walk.bound_sort.clear();
  walk.group.reset();
  return Status::Ok();
}

template <typename Op>
Status Widening(Context& ctx, Walk& walk, Op&& op) {
  std::string sort = walk.bound_sort;
  int64_t id = walk.bound_id;
  bool after = walk.bound_after;
  Status status = op();
  if (!walk.too_wide) return status;
  walk.too_wide = false;
  walk.bound_sort = std::move(sort);
  walk.bound_id = id;
  walk.bound_after = after;
  KR_RETURN_IF_ERROR(Materialise(ctx, walk));
  return op();
}

// The start of a lazy walk: before every key.
bool AtLazyStart(const Walk& walk) {
  return walk.bound_sort == TypeDownKey(WalkIndex::kBaseClassRdn, 0, "") && !walk.bound_after &&
         walk.bound_id == 0;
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
  bool every_child =
      filter.MatchesAll() && args.scope == KR_SCOPE_SUBORDINATES && args.size_limit == 0;
  bool lazy = every_child && args.index == WalkIndex::kBaseClassRdn;
  if (every_child && options.with_field && store::KeyedSyntax(options.with_field->syntax)) {
    KR_ASSIGN_OR_RETURN(lazy, session.store().KeyIndexPresent());
  }
  if (lazy) {
    KR_RETURN_IF_ERROR(session.Commit());
    walk->entries = std::move(entries);
    walk->lazy_parent = base.id;
    walk->lazy_field = options.with_field ? options.with_field->id : 0;
    walk->lazy_children = base.child_count;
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
  KR_ASSIGN_OR_RETURN(std::optional<store::WalStamp> stamp, BeginWalk(session, ctx));
  StartResult(*out);
  size_t position = walk.position;
  uint32_t written = 0;
  bool full = false;
  while (left > 0 && walk.lazy_parent != 0) {
    store::EntryRow entry;
    std::string sort;
    KR_ASSIGN_OR_RETURN(bool found, SeekFromBound(session, walk, stamp, forward, &entry, &sort));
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
    BoundAt(walk, entry, std::move(sort), forward);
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
      KR_ASSIGN_OR_RETURN(std::optional<store::WalStamp> stamp, BeginWalk(session, ctx));
      store::EntryRow row;
      std::string sort;
      KR_ASSIGN_OR_RETURN(bool found,
                          SeekLazy(session, walk, stamp, key, false, true, &row, &sort));
      if (found) found = KeyEquals(KeyOf(sort, row.id), key);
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
  KR_ASSIGN_OR_RETURN(std::optional<store::WalStamp> stamp, BeginWalk(session, ctx));
  store::EntryRow row;
  std::string sort;
  KR_ASSIGN_OR_RETURN(bool found, SeekFromBound(session, walk, stamp, forward, &row, &sort));
  KR_RETURN_IF_ERROR(session.Commit());
  return found;
}

// Skips up to this many entries step by step on a lazy walk; more make its keys first.
constexpr int32_t kLazySkipSteps = 16;

// Moves a lazy walk count entries, or not at all when fewer are left that way.
Result<bool> LazySkip(Context& ctx, Walk& walk, int32_t count) {
  KR_RETURN_IF_ERROR(CheckTree(ctx, walk));
  Session session;
  KR_ASSIGN_OR_RETURN(std::optional<store::WalStamp> stamp, BeginWalk(session, ctx));
  bool forward = count > 0;
  Walk moved = walk;
  store::EntryRow row;
  std::string sort;
  for (int32_t i = 0; i < (forward ? count : -count); ++i) {
    Result<bool> found = SeekFromBound(session, moved, stamp, forward, &row, &sort);
    walk.passed = moved.passed;
    if (moved.too_wide) walk.too_wide = true;
    if (!found.ok()) return found.status();
    if (!*found) return false;
    BoundAt(moved, row, std::move(sort), forward);
  }
  KR_RETURN_IF_ERROR(session.Commit());
  walk.group = std::move(moved.group);
  walk.bound_sort = std::move(moved.bound_sort);
  walk.bound_id = moved.bound_id;
  walk.bound_after = moved.bound_after;
  walk.pending = -1;
  return true;
}

// Moves a walk with its keys made count entries, or not at all when fewer are left that way.
Status SkipMade(Walk& walk, int32_t count, bool* inside) {
  int64_t target = static_cast<int64_t>(walk.position) + count;
  *inside = target >= 0 && target <= static_cast<int64_t>(walk.entries->keys.size());
  if (*inside) Reposition(walk, static_cast<size_t>(target));
  return Status::Ok();
}

// A supervisor's count of a lazy walk: every child of its container; none for another login.
Result<std::optional<uint32_t>> LazyCount(Context& ctx, Walk& walk) {
  KR_RETURN_IF_ERROR(CheckTree(ctx, walk));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  std::optional<uint32_t> count;
  if (session.who().supervisor) {
    auto base = session.store().ById(walk.lazy_parent);
    if (!base.ok() && !base.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return base.status();
    count = base.ok() ? base->child_count : 0;
  }
  KR_RETURN_IF_ERROR(session.Commit());
  return count;
}

// Whether a walk stands past its last entry (forward) or at its first.
Result<bool> AtEnd(Context& ctx, Walk& walk, bool forward) {
  if (walk.remote) return forward ? walk.remote->AtEOF(ctx) : walk.remote->AtFirst(ctx);
  if (walk.lazy_parent == 0) {
    return forward ? walk.position >= walk.entries->keys.size() : walk.position == 0;
  }
  bool beyond = false;
  KR_RETURN_IF_ERROR(Widening(ctx, walk, [&]() -> Status {
    if (walk.lazy_parent == 0) {
      beyond = forward ? walk.position < walk.entries->keys.size() : walk.position > 0;
      return Status::Ok();
    }
    KR_ASSIGN_OR_RETURN(beyond, LazyHasEntry(ctx, walk, forward));
    return Status::Ok();
  }));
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
  return Widening(ctx, walk, [&] { return Read(ctx, walk, kind, count, iteration, result); });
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

// Does not go through WithWalk, because it has to free the handle of a walk that died with its
// context. The first call for such a handle removes it and still reports it invalid.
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
    // The context's share is found by address, as owned holds untyped pointers. The local share
    // keeps the walk alive until this call ends.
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
    if (walk.lazy_parent != 0 && AtLazyStart(walk)) {
      *position = 0;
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
    if (walk.lazy_parent != 0 && position == 0) {
      walk.bound_sort = TypeDownKey(WalkIndex::kBaseClassRdn, 0, "");
      walk.bound_id = 0;
      walk.bound_after = false;
      walk.pending = -1;
      return Status::Ok();
    }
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
    return Widening(ctx, walk, [&] { return TypeDown(ctx, walk, named, value, mode); });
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
      bool inside = false;
      KR_RETURN_IF_ERROR(Widening(ctx, walk, [&]() -> Status {
        if (walk.lazy_parent == 0) return SkipMade(walk, count, &inside);
        KR_ASSIGN_OR_RETURN(inside, LazySkip(ctx, walk, count));
        return Status::Ok();
      }));
      *moved = inside ? 1u : 0u;
      return Status::Ok();
    }
    KR_RETURN_IF_ERROR(Materialise(ctx, walk));
    bool inside = false;
    KR_RETURN_IF_ERROR(SkipMade(walk, count, &inside));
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
    if (walk.lazy_parent != 0) {
      KR_ASSIGN_OR_RETURN(std::optional<uint32_t> children, LazyCount(ctx, walk));
      if (children) {
        *count = *children;
        return Status::Ok();
      }
    }
    KR_RETURN_IF_ERROR(Materialise(ctx, walk));
    *count = static_cast<uint32_t>(walk.entries->keys.size());
    return Status::Ok();
  });
}

}  // extern "C"
