// ScanSubordinates: the entries below a base entry, one level or the whole subtree, that a compiled filter admits and the login may see.
//
// Runs inside one Session on its thread. Reads only the base's subtree: each container's
// children through the (parent, rdn) index as a range for a relative-name pattern with a
// fixed start ("CN=Ab*"), through the (parent, layout, rdn) index for a few base layouts, and
// otherwise all of them; sub-containers through the index of entries with children.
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
};

// An entry found; values holds the stored bytes of ScanOptions::with_field (empty without), or
// for a keyed syntax perhaps their keys (ScanFieldRange).
using ScanVisitor =
    std::function<Status(const store::EntryRow& entry, std::span<const std::string> values)>;

// The values of one field of the entries with ids from low to high, about entries of them
// wanted, each as take(entry, bytes) in no particular order (one entry's values need not come
// together). For a keyed syntax (store.h) the bytes may be the values' keys instead of their
// stored bytes: the keys come from the field's whole (field, key, entry) index when the
// entries wanted are a large share of the tree; otherwise every value of the entries in the id
// range is read from the value table.
Status ScanFieldRange(Session& session, const store::FieldTypeDef& field, int64_t low, int64_t high,
                      size_t entries,
                      const std::function<void(int64_t entry, std::string_view bytes)>& take);

// Visits every matching entry below base (the base itself is not searched), container by
// container, a container's entries before those of its sub-containers. The rows carry id,
// parent, rdn and layout; entries the login may not browse are left out.
Status ScanSubordinates(Session& session, const store::EntryRow& base, const CompiledFilter& filter,
                        const ScanOptions& options, const ScanVisitor& visit);

}  // namespace dircli
