// Walk indexes: index names, the keys that order entries and that type-down values are compared with, and their sorting.
#include "dircli/iterator_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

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

// Bytes from..from+7 of a key as a big-endian number, padded with zeros.
uint64_t WordAt(std::string_view sort, size_t from) {
  unsigned char b[8] = {};
  if (from < sort.size())
    std::memcpy(b, sort.data() + from, std::min<size_t>(8, sort.size() - from));
  uint64_t word = 0;
  for (unsigned char c : b) word = (word << 8) | c;
  return word;
}
uint64_t HeadOf(std::string_view sort) { return WordAt(sort, 0); }

constexpr size_t kMaxBytes = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Below this many keys a comparison sort beats the passes of a radix sort.
constexpr size_t kRadixFrom = 64;

}  // namespace

std::optional<WalkIndex> ParseWalkIndex(const char* name) {
  if (!name || !*name) return WalkIndex::kBaseClassRdn;
  std::string text = name;
  size_t comma = text.find(',', 1);
  if (comma != std::string::npos)
    text = Trim(text.substr(0, comma)) + "," + Trim(text.substr(comma + 1));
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

std::string BaseClassRdnKey(std::string_view layout, std::string_view rdn) {
  std::string sort(1, kHasValue);
  AppendLower(&sort, layout);
  sort += kSeparator;
  AppendLower(&sort, rdn);
  return sort;
}

std::optional<BaseClassRdnParts> SplitBaseClassRdnKey(std::string_view sort) {
  if (sort.empty() || sort[0] != kHasValue) return std::nullopt;
  sort.remove_prefix(1);
  BaseClassRdnParts parts;
  size_t separator = sort.find(kSeparator);
  parts.layout = sort.substr(0, separator);
  if (separator != std::string_view::npos) {
    parts.has_rdn = true;
    parts.rdn = sort.substr(separator + 1);
  }
  return parts;
}

std::string FieldIndexKey(const std::string_view* key, std::string_view rdn) {
  std::string sort(1, key ? kHasValue : kNoValue);
  if (key) sort += *key;
  sort += kSeparator;
  sort += rdn;
  return sort;
}

FieldIndexParts SplitFieldIndexKey(std::string_view sort) {
  FieldIndexParts parts;
  if (sort.empty()) return parts;
  parts.has_value = sort[0] == kHasValue;
  sort.remove_prefix(1);
  size_t separator = sort.find(kSeparator);
  if (parts.has_value) parts.key = sort.substr(0, separator);
  if (separator != std::string_view::npos) {
    parts.has_rdn = true;
    parts.rdn = sort.substr(separator + 1);
  }
  return parts;
}

bool KeyEquals(const WalkKey& entry, std::string_view value) {
  if (entry.sort == value) return true;
  return entry.sort.size() > value.size() && entry.sort.substr(0, value.size()) == value &&
         entry.sort[value.size()] == kSeparator;
}

bool WalkKeys::Less(const Slot& a, const Slot& b) const {
  if (a.head != b.head) return a.head < b.head;
  if (a.head2 != b.head2) return a.head2 < b.head2;
  // Equal words are equal first bytes, and a key shorter than sixteen bytes is padded with
  // zeros like its separator, so only the rest can tell them apart.
  std::string_view ka(bytes_.data() + a.offset, a.size), kb(bytes_.data() + b.offset, b.size);
  if (int c = ka.compare(kb); c != 0) return c < 0;
  return a.id < b.id;
}

// A byte at a time from the lowest; bytes every slot shares cost no pass.
void WalkKeys::RadixSort(Slot* begin, Slot* end, Slot* tmp, uint64_t Slot::*word) {
  size_t n = static_cast<size_t>(end - begin);
  uint32_t counts[8][256] = {};
  for (const Slot* s = begin; s != end; ++s) {
    uint64_t w = s->*word;
    for (int d = 0; d < 8; ++d) ++counts[d][(w >> (8 * d)) & 0xFF];
  }
  Slot* from = begin;
  Slot* to = tmp;
  for (int d = 0; d < 8; ++d) {
    uint32_t* count = counts[d];
    if (count[((begin->*word) >> (8 * d)) & 0xFF] == n) continue;
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) sum += std::exchange(count[b], sum);
    for (const Slot* s = from; s != from + n; ++s) to[count[((s->*word) >> (8 * d)) & 0xFF]++] = *s;
    std::swap(from, to);
  }
  if (from != begin) std::copy(from, from + n, begin);
}

void WalkKeys::Sort() {
  auto less = [this](const Slot& a, const Slot& b) { return Less(a, b); };
  if (slots_.size() < kRadixFrom) {
    std::sort(slots_.begin(), slots_.end(), less);
    return;
  }
  // By the first word, then each run sharing it by the second, then what is still tied by
  // comparing the keys: most keys part in their first sixteen bytes.
  std::vector<Slot> tmp(slots_.size());
  Slot* all = slots_.data();
  RadixSort(all, all + slots_.size(), tmp.data(), &Slot::head);
  for (size_t i = 0, j = 0; i < slots_.size(); i = j) {
    for (j = i + 1; j < slots_.size() && all[j].head == all[i].head; ++j) {
    }
    if (j - i >= kRadixFrom) {
      RadixSort(all + i, all + j, tmp.data(), &Slot::head2);
      for (size_t k = i, m = i; k < j; k = m) {
        for (m = k + 1; m < j && all[m].head2 == all[k].head2; ++m) {
        }
        if (m - k > 1) std::sort(all + k, all + m, less);
      }
    } else if (j - i > 1) {
      std::sort(all + i, all + j, less);
    }
  }
}

size_t WalkKeys::LowerBound(const WalkKey& key) const {
  auto at = std::partition_point(slots_.begin(), slots_.end(), [&](const Slot& s) {
    return WalkKey{s.head, std::string_view(bytes_).substr(s.offset, s.size), s.id} < key;
  });
  return static_cast<size_t>(at - slots_.begin());
}

void WalkKeyBuilder::Reserve(size_t entries) {
  entries_.reserve(entries);
  log_.reserve(entries);
  // Short relative names and values.
  names_.reserve(entries * 16);
  values_.reserve(entries * 8);
}

void WalkKeyBuilder::AppendValueKey(std::string_view value, std::string& out) const {
  if (index_ == WalkIndex::kBaseClassRdn) {
    AppendLower(&out, value);
    return;
  }
  switch (syntax_) {
    case KR_SYN_CI_STRING:
    case KR_SYN_CLASS_NAME:
    case KR_SYN_DIST_NAME: AppendLower(&out, TrimView(value)); return;
    default: out += MatchKey(syntax_, value);
  }
}

size_t WalkKeyBuilder::Add(int64_t id, std::string_view rdn) {
  size_t offset = names_.size();
  AppendLower(&names_, rdn);
  if (names_.size() > kMaxBytes) fits_ = false;
  entries_.push_back({id, static_cast<uint32_t>(offset), static_cast<uint32_t>(rdn.size())});
  return entries_.size() - 1;
}

void WalkKeyBuilder::AddValue(size_t entry, std::string_view value) {
  size_t offset = values_.size();
  AppendValueKey(value, values_);
  if (values_.size() > kMaxBytes) fits_ = false;
  log_.push_back({static_cast<uint32_t>(entry), static_cast<uint32_t>(offset),
                  static_cast<uint32_t>(values_.size() - offset)});
}

Result<WalkKeys> WalkKeyBuilder::Build(size_t limit) {
  // Each key: its flag, its value key, a separator and its relative name.
  size_t total = 2 * entries_.size() + names_.size() + values_.size();
  if (!fits_ || total > kMaxBytes || entries_.size() >= kNone || log_.size() >= kNone) {
    return Status::Error(KR_ERR_INSUFFICIENT_MEMORY, "the walk's keys outgrow what one walk holds");
  }
  // The lowest value of each entry.
  std::string_view values(values_);
  std::vector<uint32_t> lowest(entries_.size(), kNone);
  for (uint32_t i = 0; i < log_.size(); ++i) {
    uint32_t& best = lowest[log_[i].entry];
    if (best == kNone || values.substr(log_[i].offset, log_[i].size) <
                             values.substr(log_[best].offset, log_[best].size)) {
      best = i;
    }
  }
  WalkKeys keys;
  std::string& bytes = keys.bytes_;
  bytes.resize(total);  // at least what the keys take: values_ may hold values that lost
  char* out = bytes.data();
  keys.slots_.reserve(entries_.size());
  for (size_t e = 0; e < entries_.size(); ++e) {
    char* start = out;
    uint32_t best = lowest[e];
    *out++ = best != kNone ? kHasValue : kNoValue;
    if (best != kNone) {
      std::memcpy(out, values_.data() + log_[best].offset, log_[best].size);
      out += log_[best].size;
    }
    *out++ = kSeparator;
    std::memcpy(out, names_.data() + entries_[e].name_offset, entries_[e].name_size);
    out += entries_[e].name_size;
    std::string_view sort(start, static_cast<size_t>(out - start));
    keys.slots_.push_back({HeadOf(sort), WordAt(sort, 8), entries_[e].id,
                           static_cast<uint32_t>(start - bytes.data()),
                           static_cast<uint32_t>(sort.size())});
  }
  bytes.resize(static_cast<size_t>(out - bytes.data()));
  entries_ = {};
  log_ = {};
  names_ = {};
  values_ = {};

  keys.Sort();
  if (limit != 0 && limit < keys.slots_.size()) {
    // Only the first limit are kept, with their bytes alone.
    keys.slots_.resize(limit);
    keys.slots_.shrink_to_fit();
    std::string kept;
    for (WalkKeys::Slot& s : keys.slots_) {
      size_t offset = kept.size();
      kept.append(bytes, s.offset, s.size);
      s.offset = static_cast<uint32_t>(offset);
    }
    bytes = std::move(kept);
  }
  return keys;
}

}  // namespace dircli
