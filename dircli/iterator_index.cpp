// Walk indexes: index names, and the keys that order entries and that type-down values are compared with.
#include "dircli/iterator_index.h"

#include <algorithm>

#include "dircli/names.h"
#include "dircli/value_codec.h"

namespace dircli {

namespace {

struct IndexName {
  WalkIndex index;
  const char* name;
  const char* field;
};

constexpr IndexName kIndexes[] = {
    {WalkIndex::kBaseClassRdn, "_BaseClass,_RDN", nullptr},
    {WalkIndex::kSurname, "Surname", "Surname"},
    {WalkIndex::kGivenName, "Given Name", "Given Name"},
    {WalkIndex::kCN, "CN", "CN"},
    {WalkIndex::kUniqueID, "UniqueID", "UniqueID"},
};

// Flag bytes: entries with a value before those without. No key or name holds a zero byte,
// so the zero byte after a key orders a shorter key before every longer one it starts.
constexpr char kHasValue = '\x00';
constexpr char kNoValue = '\x01';
constexpr char kSeparator = '\x00';

WalkKey Finish(std::string sort, int64_t id) {
  WalkKey k;
  for (size_t i = 0; i < 8; ++i) {
    k.head = (k.head << 8) | (i < sort.size() ? static_cast<unsigned char>(sort[i]) : 0u);
  }
  k.sort = std::move(sort);
  k.id = id;
  return k;
}

}  // namespace

std::optional<WalkIndex> ParseWalkIndex(const char* name) {
  if (!name || !*name) return WalkIndex::kBaseClassRdn;
  std::string text = name;
  size_t comma = text.find(',', 1);
  if (comma != std::string::npos) text = Trim(text.substr(0, comma)) + "," + Trim(text.substr(comma + 1));
  for (const IndexName& i : kIndexes) {
    if (EqualsNoCase(text, i.name)) return i.index;
  }
  return std::nullopt;
}

const char* WalkIndexName(WalkIndex index) { return kIndexes[static_cast<int>(index)].name; }
const char* WalkIndexField(WalkIndex index) { return kIndexes[static_cast<int>(index)].field; }

bool operator<(const WalkKey& a, const WalkKey& b) {
  if (a.head != b.head) return a.head < b.head;
  if (int c = a.sort.compare(b.sort); c != 0) return c < 0;
  return a.id < b.id;
}

WalkKey KeyOfEntry(WalkIndex index, int64_t id, std::string_view rdn, std::string_view layout,
                   uint32_t syntax, std::span<const std::string> values) {
  std::string sort(1, kHasValue);
  if (index == WalkIndex::kBaseClassRdn) {
    sort += Lower(layout);
  } else if (values.empty()) {
    sort[0] = kNoValue;
  } else {
    std::string lowest = MatchKey(syntax, values[0]);
    for (size_t i = 1; i < values.size(); ++i) lowest = std::min(lowest, MatchKey(syntax, values[i]));
    sort += lowest;
  }
  sort += kSeparator;
  sort += Lower(rdn);
  return Finish(std::move(sort), id);
}

WalkKey TypeDownKey(WalkIndex index, uint32_t syntax, std::string_view value) {
  std::string sort(1, kHasValue);
  size_t comma = value.find(',');
  if (index != WalkIndex::kBaseClassRdn) {
    sort += MatchKey(syntax, value);
  } else if (comma == std::string_view::npos) {
    sort += Lower(Trim(value));
  } else {
    sort += Lower(Trim(value.substr(0, comma)));
    sort += kSeparator;
    sort += Lower(Trim(value.substr(comma + 1)));
  }
  return Finish(std::move(sort), 0);
}

bool KeyEquals(const WalkKey& entry, const WalkKey& value) {
  if (entry.sort == value.sort) return true;
  return entry.sort.size() > value.sort.size() && entry.sort.compare(0, value.sort.size(), value.sort) == 0 &&
         entry.sort[value.sort.size()] == kSeparator;
}

}  // namespace dircli
