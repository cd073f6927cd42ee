// Walk: the state behind a KrIteratorHandle, an ordered walk over the entries a search matched.
//
// A walk belongs to the context that made it (and so to that context's thread): the context
// owns it in Context::owned, and the handle table keeps only a weak reference, so freeing the
// context ends the walk and its handle answers KR_ERR_INVALID_HANDLE from then on. The sorted
// keys never change once made; clones share them and keep positions of their own.
//
// A walk over every child of one container by "_BaseClass,_RDN" starts lazy: it holds no keys,
// only a bound, and type-down, next, previous, current, small skips and the end tests seek the
// (parent, layout, rdn) index for the entries next to the bound, so each call sees the store as
// it is. Count, positions and large skips make the key set first (the walk is then as any
// other), keeping the place: the first key not before the bound.
//
// A walk by a field of case-ignore strings over every child of a container starts lazy too:
// it seeks the (field, key, entry) index, one key's entries at a time, then (parent, rdn) for
// the entries without a value. The entries of one key read last are kept with the tree's
// stamp and serve the next call while no commit has happened. A supervisor's count is the
// container's child count; other counts and positions make the keys, and so do seeks that
// have passed over more entries of other containers than twice the container's children.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dircli/context.h"
#include "dircli/entry_result.h"
#include "dircli/handle_table.h"
#include "dircli/iterator_index.h"
#include "dircli/status.h"

namespace dircli {

struct WalkEntries {
  WalkIndex index = WalkIndex::kBaseClassRdn;
  uint32_t syntax = KR_SYN_CI_STRING;  // of the index field's values
  WalkKeys keys;
};

struct LayoutOrder;  // iterator.cpp
struct KeyGroup;     // iterator.cpp
class RemoteWalk;    // backend.h

struct Walk {
  KrContextHandle context = 0;
  std::string tree;  // the context's tree when the walk was made
  std::shared_ptr<const WalkEntries> entries;
  size_t position = 0;  // 0 to entries->keys.size()
  // Lazy walks: the container (0 once the keys are made) and the bound, the key bytes and id
  // of the first entry at or after the walk's place; bound_after when that is just after the
  // entry whose key bytes these are (a container holds one entry of each).
  int64_t lazy_parent = 0;
  std::string bound_sort;
  int64_t bound_id = 0;
  bool bound_after = false;
  std::shared_ptr<const LayoutOrder> layouts;  // in key order, as of one schema generation
  // Lazy walks by a field: the field, the container's children when the walk was made and
  // the entries its seeks passed over (other containers', or valued ones among those
  // without a value), which together bound that passing, the entries of the key read last;
  // too_wide once a seek gave up for the keys to be made.
  int64_t lazy_field = 0;
  uint32_t lazy_children = 0;
  uint64_t passed = 0;
  std::shared_ptr<const KeyGroup> group;
  bool too_wide = false;
  uint32_t scope = KR_SCOPE_SUBORDINATES;
  uint32_t directions = KR_ITR_FORWARD | KR_ITR_BACKWARD;
  FieldChoice choice;
  // A read whose result buffer filled first: its handle, what it still owes and its direction.
  int32_t pending = -1;
  uint32_t pending_left = 0;
  bool pending_forward = true;
  int32_t next_pending = 1;
  // A walk of a backend other than the store (context, tree, directions and choice filled, the
  // store's fields unused): every Itr* call on it goes to remote after the checks that do not
  // depend on the backend.
  std::shared_ptr<RemoteWalk> remote;
};

struct WalkRef {
  std::weak_ptr<Walk> walk;
};

HandleTable<WalkRef>& Walks();

// Hands walk to ctx (which owns it from then on) and gives it a handle in *out; on failure
// the walk is dropped and *out is left alone.
Status AttachWalk(Context& ctx, std::shared_ptr<Walk> walk, KrIteratorHandle* out);

}  // namespace dircli
