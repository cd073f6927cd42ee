// Walk indexes: index names, the keys that order entries and that type-down values are compared with, and their sorting.
#include "dircli/iterator_index.h"

#include <algorithm>
#include <limits>

#include "dircli/include/kr_dircli.h"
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

uint64_t HeadOf(std::string_view sort) {
  uint64_t head = 0;
  for (size_t i = 0; i < 8; ++i) head = (head << 8) | (i < sort.size() ? static_cast<unsigned char>(sort[i]) : 0u);
  return head;
}

// The same folding as Lower and MatchKey, appended in place so that building a key
// allocates nothing once the buffers have grown.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
void AppendLower(std::string_view s, std::string& out) {
  size_t at = out.size();
  out.append(s);
  for (size_t i = at; i < out.size(); ++i) {
    char c = out[i];
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
}

constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max();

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

WalkKey KeyOf(std::string_view sort, int64_t id) { return {HeadOf(sort), sort, id}; }

std::string TypeDownKey(WalkIndex index, uint32_t syntax, std::string_view value) {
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
  return sort;
}

bool KeyEquals(const WalkKey& entry, std::string_view value) {
  if (entry.sort == value) return true;
  return entry.sort.size() > value.size() && entry.sort.substr(0, value.size()) == value &&
         entry.sort[value.size()] == kSeparator;
}

bool WalkKeys::Less(const Slot& a, const Slot& b) const {
  if (a.head != b.head) return a.head < b.head;
  // Equal heads are equal first bytes, and a key shorter than eight bytes is padded with
  // zeros like its separator, so only the rest can tell them apart.
  std::string_view ka(bytes_.data() + a.offset, a.size), kb(bytes_.data() + b.offset, b.size);
  if (int c = ka.compare(kb); c != 0) return c < 0;
  return a.id < b.id;
}

size_t WalkKeys::LowerBound(const WalkKey& key) const {
  auto at = std::partition_point(slots_.begin(), slots_.end(), [&](const Slot& s) {
    return WalkKey{s.head, std::string_view(bytes_).substr(s.offset, s.size), s.id} < key;
  });
  return static_cast<size_t>(at - slots_.begin());
}

void WalkKeyBuilder::Reserve(size_t entries) {
  entries_.reserve(entries);
  // Short relative names and values.
  names_.reserve(entries * 16);
  values_.reserve(entries * 8);
}

void WalkKeyBuilder::AppendValueKey(std::string_view value, std::string& out) const {
  if (index_ == WalkIndex::kBaseClassRdn) {
    AppendLower(value, out);
    return;
  }
  switch (syntax_) {
    case KR_SYN_CI_STRING: case KR_SYN_CLASS_NAME: case KR_SYN_DIST_NAME:
      while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
      while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
      AppendLower(value, out);
      return;
    default:
      out += MatchKey(syntax_, value);
  }
}

size_t WalkKeyBuilder::Add(int64_t id, std::string_view rdn) {
  size_t offset = names_.size();
  AppendLower(rdn, names_);
  if (names_.size() > kMaxBytes) fits_ = false;
  entries_.push_back({id, static_cast<uint32_t>(offset), static_cast<uint32_t>(rdn.size()), 0, 0, false});
  return entries_.size() - 1;
}

void WalkKeyBuilder::AddValue(size_t entry, std::string_view value) {
  Entry& e = entries_[entry];
  size_t offset = values_.size();
  AppendValueKey(value, values_);
  std::string_view key = std::string_view(values_).substr(offset);
  if (e.has_value && key >= std::string_view(values_).substr(e.value_offset, e.value_size)) {
    values_.resize(offset);
    return;
  }
  if (values_.size() > kMaxBytes) fits_ = false;
  e.value_offset = static_cast<uint32_t>(offset);
  e.value_size = static_cast<uint32_t>(key.size());
  e.has_value = true;
}

Result<WalkKeys> WalkKeyBuilder::Build(size_t limit) {
  // Each key: its flag, its value key, a separator and its relative name.
  size_t total = 2 * entries_.size() + names_.size() + values_.size();
  if (!fits_ || total > kMaxBytes) {
    return Status::Error(KR_ERR_INSUFFICIENT_MEMORY, "the walk's keys outgrow what one walk holds");
  }
  WalkKeys keys;
  std::string& bytes = keys.bytes_;
  bytes.reserve(total);
  keys.slots_.reserve(entries_.size());
  for (const Entry& e : entries_) {
    size_t offset = bytes.size();
    bytes += e.has_value ? kHasValue : kNoValue;
    bytes.append(values_, e.value_offset, e.value_size);
    bytes += kSeparator;
    bytes.append(names_, e.name_offset, e.name_size);
    std::string_view sort = std::string_view(bytes).substr(offset);
    keys.slots_.push_back({HeadOf(sort), e.id, static_cast<uint32_t>(offset), static_cast<uint32_t>(sort.size())});
  }
  entries_ = {};
  names_ = {};
  values_ = {};

  std::vector<WalkKeys::Slot>& slots = keys.slots_;
  auto less = [&keys](const WalkKeys::Slot& a, const WalkKeys::Slot& b) { return keys.Less(a, b); };
  if (limit != 0 && limit < slots.size()) {
    // Only the first limit are kept: put them in front, sort those, and keep their bytes alone.
    std::nth_element(slots.begin(), slots.begin() + static_cast<ptrdiff_t>(limit), slots.end(), less);
    slots.resize(limit);
    std::sort(slots.begin(), slots.end(), less);
    std::string kept;
    for (WalkKeys::Slot& s : slots) {
      size_t offset = kept.size();
      kept.append(bytes, s.offset, s.size);
      s.offset = static_cast<uint32_t>(offset);
    }
    bytes = std::move(kept);
    slots.shrink_to_fit();
  } else {
    std::sort(slots.begin(), slots.end(), less);
  }
  return keys;
}

}  // namespace dircli
