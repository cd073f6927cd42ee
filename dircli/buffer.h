// Buffer: a client request or result buffer with a fixed capacity, and the item format inside it.
//
// A buffer belongs to the thread that uses it with its context. Requests are a sequence of
// items (tag byte, 32-bit payload length, payload); results start with a 32-bit count and
// then hold items the same way. Writers never exceed the capacity: an item that does not fit
// is refused and leaves the buffer as it was.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/handle_table.h"
#include "dircli/status.h"

namespace dircli {

enum class Tag : uint8_t {
  kFieldName = 1,   // request: a field name
  kChange = 2,      // request: u32 change type, field name
  kValue = 3,       // request and result: u32 syntax, value bytes
  kItemList = 4,    // request: start of an item list; result: u32 item count
  kItem = 5,        // request and result: a name
  kFilter = 6,      // request: a compiled search filter
  kEntry = 10,      // result: entry name, field count, information
  kField = 11,      // result: field name, value count, syntax
  kLayout = 12,     // result: layout name, 40-byte record (and its item lists after it)
  kFieldType = 13,  // result: field type name, 52-byte record
};

inline constexpr size_t kItemHeader = 5;  // tag and payload length

struct Buffer {
  // The bytes grow as items arrive; capacity is the limit, not an allocation.
  explicit Buffer(uint32_t size) : capacity(size) {}

  uint32_t capacity;
  uint32_t operation = 0;  // KR_OP_* of the request last initialised; 0 for a result
  std::vector<uint8_t> bytes;
  size_t cursor = 0;       // result readers: offset of the next item
  bool has_count = false;  // result: starts with a count
  // Requests: what was put last, so writers refuse items out of order.
  Tag last_tag = Tag{0};
  uint32_t last_change = 0;
  uint32_t item_lists = 0;
};

HandleTable<Buffer>& Buffers();

// Builds one item's payload; Append writes it into a buffer when it fits.
class ItemBuilder {
 public:
  ItemBuilder& U32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    data_.append(reinterpret_cast<char*>(b), 4);
    return *this;
  }
  ItemBuilder& Text(std::string_view s) {
    U32(static_cast<uint32_t>(s.size()));
    data_.append(s);
    return *this;
  }
  ItemBuilder& Raw(std::string_view s) {
    data_.append(s);
    return *this;
  }
  size_t size() const { return data_.size() + kItemHeader; }
  const std::string& payload() const { return data_; }

 private:
  std::string data_;
};

// False when the item does not fit in the buffer's remaining capacity.
bool AppendItem(Buffer& buffer, Tag tag, const ItemBuilder& item);

// Starts a result: clears it and reserves the leading count.
void StartResult(Buffer& buffer);
void SetResultCount(Buffer& buffer, uint32_t count);
inline size_t Remaining(const Buffer& b) { return b.capacity - b.bytes.size(); }

// Reads one item's payload field by field; every read checks the bounds.
class ItemReader {
 public:
  explicit ItemReader(std::string_view payload) : p_(payload) {}
  bool U32(uint32_t* v) {
    if (p_.size() < 4) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(p_.data());
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    p_.remove_prefix(4);
    return true;
  }
  bool Text(std::string_view* s) {
    uint32_t n;
    if (!U32(&n) || p_.size() < n) return false;
    *s = p_.substr(0, n);
    p_.remove_prefix(n);
    return true;
  }
  std::string_view Rest() {
    std::string_view r = p_;
    p_ = {};
    return r;
  }

 private:
  std::string_view p_;
};

struct RawItem {
  Tag tag;
  std::string_view payload;
  size_t next;  // offset after the item
};

// The item at offset, or false at the end or on a damaged buffer.
bool ItemAt(const Buffer& buffer, size_t offset, RawItem* item);

// Walks every item of a request in order.
template <typename F>
Status ForEachItem(const Buffer& buffer, F&& visit) {
  size_t offset = 0;
  RawItem item;
  while (offset < buffer.bytes.size()) {
    if (!ItemAt(buffer, offset, &item))
      return Status::Error(KR_ERR_INVALID_REQUEST, "damaged request");
    KR_RETURN_IF_ERROR(visit(item));
    offset = item.next;
  }
  return Status::Ok();
}

// Copies text with its zero into a caller array of size bytes; false when it does not fit.
inline bool CopyOut(std::string_view text, char* out, size_t size) {
  if (!out || size == 0 || text.size() >= size) return false;
  text.copy(out, text.size());
  out[text.size()] = '\0';
  return true;
}

}  // namespace dircli
