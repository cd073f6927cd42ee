// The first pass of an import: the keys of the entries an LDIF file holds, read in a few parts at once.
//
// EntryKeysOf runs one part on the calling thread and the others on threads of their own; the
// FileKeys it returns belongs to its caller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace ktr {

// The keys (LdapDnKey) of the entries a file holds, as the parts of the first pass found them,
// each on its own thread; one is looked up in every part.
struct FileKeys {
  std::vector<std::unordered_set<std::string>> parts;

  bool Holds(const std::string& key) const {
    return std::ranges::any_of(parts, [&](const auto& part) { return part.count(key) > 0; });
  }
  // The keys found; one that two parts found (the file names it twice) counts twice.
  size_t Count() const {
    size_t n = 0;
    for (const auto& part : parts) n += part.size();
    return n;
  }
};

// The keys of the entries a file holds (the first pass), read in a few parts at once. A part
// begins after an empty line, where every record ends, so it reads as the whole file would
// from there on.
FileKeys EntryKeysOf(const std::string& file, uint64_t size);

}  // namespace ktr
