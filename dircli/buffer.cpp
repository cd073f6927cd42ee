// Buffers: allocation, release, initialisation and the item format's bounds-checked access.
#include "dircli/buffer.h"

#include "dircli/call_trace.h"
#include "dircli/context.h"

namespace dircli {

// Keeps the client's buffers in one handle table and writes and reads the items inside them.
// KrDSAllocBuffer stores a Buffer and hands out its handle, and KrDSInitBuffer empties it for a
// request, which AppendItem can then fill. A result begins with StartResult, which leaves room for
// the number that SetResultCount fills in. ItemAt reads the items of both kinds back.
HandleTable<Buffer>& Buffers() {
  static HandleTable<Buffer>* table = new HandleTable<Buffer>();  // outlives every static
  return *table;
}

Buffer* FindBuffer(KrBufferHandle handle) { return handle ? Buffers().Find(handle) : nullptr; }

Result<Buffer*> FindResultBuffer(KrBufferHandle handle) {
  Buffer* buf = FindBuffer(handle);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown result buffer");
  return buf;
}

// The check counts header and payload before a byte is written. The length is stored low byte
// first: a payload of 300 bytes needs 305, and its length becomes 2C 01 00 00.
bool AppendItem(Buffer& buffer, Tag tag, const ItemBuilder& item) {
  if (item.size() > Remaining(buffer)) return false;
  uint32_t n = static_cast<uint32_t>(item.payload().size());
  uint8_t header[kItemHeader] = {uint8_t(tag), uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16),
                                 uint8_t(n >> 24)};
  buffer.bytes.insert(buffer.bytes.end(), header, header + kItemHeader);
  buffer.bytes.insert(buffer.bytes.end(), item.payload().begin(), item.payload().end());
  return true;
}

void StartResult(Buffer& buffer) {
  buffer.operation = 0;
  buffer.bytes.assign(4, 0);
  buffer.cursor = 4;
  buffer.has_count = true;
}

// Overwrites the first four bytes in place, so StartResult must have reserved them.
void SetResultCount(Buffer& buffer, uint32_t count) {
  for (int i = 0; i < 4; ++i) buffer.bytes[i] = uint8_t(count >> (8 * i));
}

// The payload points into the buffer's own bytes, so appending to or clearing the buffer
// invalidates it.
bool ItemAt(const Buffer& buffer, size_t offset, RawItem* item) {
  if (offset + kItemHeader > buffer.bytes.size()) return false;
  const uint8_t* b = buffer.bytes.data() + offset;
  uint32_t n = uint32_t(b[1]) | uint32_t(b[2]) << 8 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 24;
  if (offset + kItemHeader + n > buffer.bytes.size()) return false;
  item->tag = static_cast<Tag>(b[0]);
  item->payload = std::string_view(reinterpret_cast<const char*>(b + kItemHeader), n);
  item->next = offset + kItemHeader + n;
  return true;
}

}  // namespace dircli

using namespace dircli;

extern "C" {

// The caller's handle is written only on success.
KrResult KrDSAllocBuffer(uint32_t size, KrBufferHandle* buffer) {
  KR_TRACE_CALL(KrDSAllocBuffer, size, buffer);
  if (!buffer || size == 0 || size > KR_MAX_BUFFER_BYTES) return KR_ERR_INVALID_REQUEST;
  try {
    KrBufferHandle handle = Buffers().Add(std::make_unique<Buffer>(size));
    if (handle == 0) return KR_ERR_INSUFFICIENT_MEMORY;
    *buffer = handle;
    return KR_OK;
  } catch (const std::bad_alloc&) {
    return KR_ERR_INSUFFICIENT_MEMORY;
  }
}

KrResult KrDSFreeBuffer(KrBufferHandle buffer) {
  KR_TRACE_CALL(KrDSFreeBuffer, buffer);
  return Buffers().Remove(buffer) ? KR_OK : KR_ERR_INVALID_HANDLE;
}

KrResult KrDSInitBuffer(KrContextHandle context, uint32_t operation, KrBufferHandle buffer) {
  KR_TRACE_CALL(KrDSInitBuffer, context, operation, buffer);
  return WithContext(context, [&](Context&) -> Status {
    Buffer* buf = FindBuffer(buffer);
    if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown buffer");
    switch (operation) {
      case KR_OP_READ:
      case KR_OP_SEARCH:
      case KR_OP_ADD_ENTRY:
      case KR_OP_MODIFY_ENTRY:
      case KR_OP_DEFINE_LAYOUT:
      case KR_OP_READ_SCHEMA_DEFS:
      case KR_OP_ADD_OPTIONAL_FIELDS:
      case KR_OP_SEARCH_FILTER: break;
      default: return Status::Error(KR_ERR_INVALID_REQUEST, "unknown buffer operation");
    }
    buf->operation = operation;
    buf->bytes.clear();
    buf->cursor = 0;
    buf->has_count = false;
    buf->last_tag = Tag{0};
    buf->last_change = 0;
    buf->item_lists = 0;
    return Status::Ok();
  });
}

}  // extern "C"
