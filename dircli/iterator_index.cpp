// Walk indexes: index names, and the keys that order entries and that type-down values are compared with.
#include "dircli/iterator_index.h"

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

// Layout and relative name apart: no name holds a zero byte, so layouts order first.
constexpr char kKeySeparator = '\0';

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
  if (a.has_value != b.has_value) return a.has_value;
  if (int c = a.key.compare(b.key); c != 0) return c < 0;
  if (int c = a.rdn.compare(b.rdn); c != 0) return c < 0;
  return a.id < b.id;
}

WalkKey KeyOfEntry(WalkIndex index, int64_t id, std::string_view rdn, std::string_view layout,
                   uint32_t syntax, const std::vector<std::string>& values) {
  WalkKey k;
  k.id = id;
  k.rdn = Lower(rdn);
  if (index == WalkIndex::kBaseClassRdn) {
    k.has_value = true;
    k.key = Lower(layout);
    k.key += kKeySeparator;
    k.key += k.rdn;
    return k;
  }
  for (const std::string& v : values) {
    std::string key = MatchKey(syntax, v);
    if (!k.has_value || key < k.key) k.key = std::move(key);
    k.has_value = true;
  }
  return k;
}

std::string TypeDownKey(WalkIndex index, uint32_t syntax, std::string_view value) {
  if (index != WalkIndex::kBaseClassRdn) return MatchKey(syntax, value);
  size_t comma = value.find(',');
  if (comma == std::string_view::npos) return Lower(Trim(value));
  std::string key = Lower(Trim(value.substr(0, comma)));
  key += kKeySeparator;
  key += Lower(Trim(value.substr(comma + 1)));
  return key;
}

bool KeyEquals(WalkIndex index, const WalkKey& entry, const std::string& key) {
  if (!entry.has_value) return false;
  if (entry.key == key) return true;
  return index == WalkIndex::kBaseClassRdn && key.find(kKeySeparator) == std::string::npos &&
         entry.key.size() > key.size() && entry.key.compare(0, key.size(), key) == 0 &&
         entry.key[key.size()] == kKeySeparator;
}

}  // namespace dircli
