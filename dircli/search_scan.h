// ScanSubordinates: the entries below a base entry, one level or the whole subtree, that a compiled filter admits and the login may see.
//
// Runs inside one Session on its thread. Reads only the base's subtree: each container's
// children through the (parent, rdn) index as a range for a relative-name pattern with a
// fixed start ("CN=Ab*"), through the (parent, layout, rdn) index for a few base layouts, and
// otherwise all of them; sub-containers through the index of entries with children. A filter
// whose every group holds a value or prefix term on a case-ignore field reads its candidates
// from the (field, key, entry) index instead, whatever field names the entries, unless the
// range holds more candidates than both an eighth of the tree and the scope's entries.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/filter.h"
#include "dircli/session.h"

namespace dircli {

struct ScanOptions {
  bool subtree = false;
  bool name_order = false;                          // each container's entries by relative name
  const store::FieldTypeDef* with_field = nullptr;  // this field's values come with each entry
  // Without with_field: this field's values as stored (never their keys) come with each entry
  // (a search's result field, read from the key index with the candidates when they come from
  // it).
  const store::FieldTypeDef* stored_field = nullptr;
};

// An entry found; values holds the stored bytes of ScanOptions::with_field (empty without), or
// for a keyed syntax perhaps their keys (ScanFieldRange); or those of ScanOptions::stored_field.
using ScanVisitor =
    std::function<Status(const store::EntryRow& entry, std::span<const std::string> values)>;

// The values of one field of the entries with ids from low to high, about entries of them
// wanted, each as take(entry, bytes) in no particular order (one entry's values need not come
// together). For a keyed syntax (store.h) the bytes may be the values' keys instead of their
// stored bytes, unless stored: the keys come from the field's whole (field, key, entry) index
// when the entries wanted are a large share of the tree; otherwise every value of the entries
// in the id range is read from the value table, by entry and in each entry's order.
Status ScanFieldRange(Session& session, const store::FieldTypeDef& field, int64_t low, int64_t high,
                      size_t entries,
                      const std::function<void(int64_t entry, std::string_view bytes)>& take,
                      bool stored = false);

// Visits every matching entry below base (the base itself is not searched), container by
// container, a container's entries before those of its sub-containers. The rows carry id,
// parent, rdn and layout; entries the login may not browse are left out.
Status ScanSubordinates(Session& session, const store::EntryRow& base, const CompiledFilter& filter,
                        const ScanOptions& options, const ScanVisitor& visit);

}  // namespace dircli
