// Result readers: counts, entry names, fields, value records and schema definitions taken from result buffers.
#include <cstring>

#include "dircli/call_trace.h"
#include "dircli/context.h"
#include "dircli/value_codec.h"

using namespace dircli;

namespace {

// Nesting level of an item in a result: values and items lie innermost at 0, the fields and item
// lists that hold them at 1, and everything else, such as entries, layouts and field types, at 2.
// Next uses it to decide what may be skipped, so a new tag that nests inside another needs its own
// case here, or it stops every search below rank 2.
int Rank(Tag tag) {
  switch (tag) {
    case Tag::kValue:
    case Tag::kItem: return 0;
    case Tag::kField:
    case Tag::kItemList: return 1;
    default: return 2;
  }
}

// Readers accept only buffers with has_count set, because Count takes the first four bytes as a
// number and the items are read from behind it.
Result<Buffer*> ResultBuffer(KrBufferHandle handle) {
  Buffer* buf = FindBuffer(handle);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown buffer");
  if (!buf->has_count) return Status::Error(KR_ERR_INVALID_REQUEST, "buffer holds no result");
  return buf;
}

// Reads the leading count as little-endian, lowest byte first: bytes 2, 1, 0, 0 give 2 + 256 =
// 258.
Status Count(KrBufferHandle handle, uint32_t* count) {
  if (!count) return Status::Error(KR_ERR_INVALID_REQUEST, "no count pointer");
  KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(handle));
  const uint8_t* b = buf->bytes.data();
  *count = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  // Items start right after the four count bytes. Asking for the count again therefore rewinds the
  // buffer to its first item.
  buf->cursor = 4;
  return Status::Ok();
}

// The next item of kind tag, passing over unread items of lower rank; advance moves past it.
Result<RawItem> Next(Buffer& buf, Tag tag, bool advance) {
  // The search runs on a local offset, and the cursor moves only on a match with advance set. A
  // peek or a search that finds nothing leaves the reading position unchanged.
  size_t offset = buf.cursor;
  RawItem item;
  while (ItemAt(buf, offset, &item)) {
    if (item.tag == tag) {
      if (advance) buf.cursor = item.next;
      return item;
    }
    // Stopping at an equal or higher rank keeps the search inside the current parent. Looking for
    // a kField skips unread kValue items (0 < 1) but stops at the next kEntry (2), so a field of
    // the following entry is never returned for this one. A search for a kValue can skip nothing,
    // as no rank is below 0.
    if (Rank(item.tag) >= Rank(tag)) break;
    offset = item.next;
  }
  // Also reached when ItemAt yields no further item, so callers see one code for the end of a
  // parent and the end of the buffer.
  return Status::Error(KR_ERR_NO_MORE_ENTRIES, "no further item of that kind");
}

Status Damaged() { return Status::Error(KR_ERR_INVALID_REQUEST, "damaged result buffer"); }

// The name array is required, unlike the other outputs of the name readers, which may be null. A
// name CopyOut cannot fit into size is reported as an error.
Status NameOut(std::string_view name, char* out, size_t size) {
  if (!out) return Status::Error(KR_ERR_INVALID_REQUEST, "no name array");
  if (!CopyOut(name, out, size)) return Status::Error(KR_ERR_INVALID_REQUEST, "name too long");
  return Status::Ok();
}

}  // namespace

extern "C" {

// The entry, field and layout counts all go through Count, so each of these calls also restarts
// reading at the first item.
KrResult KrDSGetEntryCount(KrContextHandle context, KrBufferHandle buffer, uint32_t* count) {
  KR_TRACE_CALL(KrDSGetEntryCount, context, buffer, count);
  return WithContext(context, [&](Context&) { return Count(buffer, count); });
}

KrResult KrDSGetFieldCount(KrContextHandle context, KrBufferHandle buffer, uint32_t* count) {
  KR_TRACE_CALL(KrDSGetFieldCount, context, buffer, count);
  return WithContext(context, [&](Context&) { return Count(buffer, count); });
}

KrResult KrDSGetLayoutCount(KrContextHandle context, KrBufferHandle buffer, uint32_t* count) {
  KR_TRACE_CALL(KrDSGetLayoutCount, context, buffer, count);
  return WithContext(context, [&](Context&) { return Count(buffer, count); });
}

// Moves to the next entry, passing over fields and values of the current one that were not read.
// Its fields are then read with KrDSGetFieldName until that answers KR_ERR_NO_MORE_ENTRIES.
KrResult KrDSGetEntryName(KrContextHandle context, KrBufferHandle buffer,
                          char name[KR_MAX_DN_BYTES], uint32_t* fieldCount, KrEntryInfo* info) {
  KR_TRACE_CALL(KrDSGetEntryName, context, buffer, name, fieldCount, info);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(buffer));
    KR_ASSIGN_OR_RETURN(RawItem item, Next(*buf, Tag::kEntry, true));
    ItemReader in(item.payload);
    std::string_view entry_name, layout;
    KrEntryInfo out{};
    uint32_t fields = 0;
    // ItemReader takes the payload front to back, so this sequence is the stored format: name,
    // field count, flags, subordinate count, modification time, layout.
    if (!in.Text(&entry_name) || !in.U32(&fields) || !in.U32(&out.flags) ||
        !in.U32(&out.subordinateCount) || !in.U32(&out.modificationTime) || !in.Text(&layout)) {
      return Damaged();
    }
    KR_RETURN_IF_ERROR(NameOut(entry_name, name, KR_MAX_DN_BYTES));
    CopyOut(layout, out.baseLayout, sizeof out.baseLayout);
    // The optional outputs are filled last, after the payload was parsed and the name copied, so a
    // failed call leaves them untouched.
    if (fieldCount) *fieldCount = fields;
    if (info) *info = out;
    return Status::Ok();
  });
}

// Unread values of the previous field are skipped, so a caller may ignore values it does not want.
// The search ends at the next entry, which must be opened with KrDSGetEntryName.
KrResult KrDSGetFieldName(KrContextHandle context, KrBufferHandle buffer,
                          char name[KR_MAX_SCHEMA_NAME_BYTES], uint32_t* valueCount,
                          uint32_t* syntax) {
  KR_TRACE_CALL(KrDSGetFieldName, context, buffer, name, valueCount, syntax);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(buffer));
    KR_ASSIGN_OR_RETURN(RawItem item, Next(*buf, Tag::kField, true));
    ItemReader in(item.payload);
    std::string_view field;
    uint32_t values = 0, syn = 0;
    if (!in.Text(&field) || !in.U32(&values) || !in.U32(&syn)) return Damaged();
    KR_RETURN_IF_ERROR(NameOut(field, name, KR_MAX_SCHEMA_NAME_BYTES));
    if (valueCount) *valueCount = values;
    if (syntax) *syntax = syn;
    return Status::Ok();
  });
}

// Peeks at the next value without consuming it, so a caller can learn the size, allocate, and then
// fetch the same value with KrDSGetFieldValue.
KrResult KrDSComputeValueSize(KrContextHandle context, KrBufferHandle buffer, uint32_t syntax,
                              uint32_t* size) {
  KR_TRACE_CALL(KrDSComputeValueSize, context, buffer, syntax, size);
  return WithContext(context, [&](Context&) -> Status {
    if (!size) return Status::Error(KR_ERR_INVALID_REQUEST, "no size pointer");
    KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(buffer));
    KR_ASSIGN_OR_RETURN(RawItem item, Next(*buf, Tag::kValue, false));
    ItemReader in(item.payload);
    uint32_t stored = 0;
    if (!in.U32(&stored)) return Damaged();
    // The caller's syntax must equal the one stored in the value itself, since it determines the
    // shape of the record.
    if (stored != syntax)
      return Status::Error(KR_ERR_SYNTAX_VIOLATION, "value is of another syntax");
    // A size of 0 means the stored bytes make no record of this syntax, so it is never handed out
    // as a size.
    size_t n = RecordSize(stored, in.Rest());
    if (n == 0) return Damaged();
    *size = static_cast<uint32_t>(n);
    return Status::Ok();
  });
}

KrResult KrDSGetFieldValue(KrContextHandle context, KrBufferHandle buffer, uint32_t syntax,
                           void* record) {
  KR_TRACE_CALL(KrDSGetFieldValue, context, buffer, syntax, record);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(buffer));
    // Peeked here and consumed only at the end, so a value refused for its syntax or a failed
    // decode can be asked for again.
    KR_ASSIGN_OR_RETURN(RawItem item, Next(*buf, Tag::kValue, false));
    ItemReader in(item.payload);
    uint32_t stored = 0;
    if (!in.U32(&stored)) return Damaged();
    if (stored != syntax)
      return Status::Error(KR_ERR_SYNTAX_VIOLATION, "value is of another syntax");
    KR_RETURN_IF_ERROR(DecodeRecord(stored, in.Rest(), record));
    buf->cursor = item.next;
    return Status::Ok();
  });
}

// Skips item lists and items left unread from the previous layout, as both rank below a layout.
// The flags are the only part of def read from the payload.
KrResult KrDSGetLayoutDef(KrContextHandle context, KrBufferHandle buffer,
                          char name[KR_MAX_SCHEMA_NAME_BYTES], KrLayoutDefRecord* def) {
  KR_TRACE_CALL(KrDSGetLayoutDef, context, buffer, name, def);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(buffer));
    KR_ASSIGN_OR_RETURN(RawItem item, Next(*buf, Tag::kLayout, true));
    ItemReader in(item.payload);
    std::string_view layout;
    KrLayoutDefRecord out{};
    if (!in.Text(&layout) || !in.U32(&out.flags)) return Damaged();
    KR_RETURN_IF_ERROR(NameOut(layout, name, KR_MAX_SCHEMA_NAME_BYTES));
    if (def) *def = out;
    return Status::Ok();
  });
}

// Opens the next item list of the current layout and gives its length. Unread items of the
// previous list are skipped, so each call moves one list further.
KrResult KrDSGetItemCount(KrContextHandle context, KrBufferHandle buffer, uint32_t* count) {
  KR_TRACE_CALL(KrDSGetItemCount, context, buffer, count);
  return WithContext(context, [&](Context&) -> Status {
    if (!count) return Status::Error(KR_ERR_INVALID_REQUEST, "no count pointer");
    KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(buffer));
    KR_ASSIGN_OR_RETURN(RawItem item, Next(*buf, Tag::kItemList, true));
    ItemReader in(item.payload);
    if (!in.U32(count)) return Damaged();
    return Status::Ok();
  });
}

// Returns items of the open list only: the next kItemList stops the search, and KrDSGetItemCount
// must be called to enter it.
KrResult KrDSGetItem(KrContextHandle context, KrBufferHandle buffer,
                     char item[KR_MAX_SCHEMA_NAME_BYTES]) {
  KR_TRACE_CALL(KrDSGetItem, context, buffer, item);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(buffer));
    KR_ASSIGN_OR_RETURN(RawItem raw, Next(*buf, Tag::kItem, true));
    ItemReader in(raw.payload);
    std::string_view text;
    if (!in.Text(&text)) return Damaged();
    return NameOut(text, item, KR_MAX_SCHEMA_NAME_BYTES);
  });
}

// Field type definitions have rank 2 and so follow one another at the top level, each complete in
// one payload: name, flags, syntax, lower limit, upper limit.
KrResult KrDSGetFieldTypeDef(KrContextHandle context, KrBufferHandle buffer,
                             char name[KR_MAX_SCHEMA_NAME_BYTES], KrFieldTypeDefRecord* def) {
  KR_TRACE_CALL(KrDSGetFieldTypeDef, context, buffer, name, def);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, ResultBuffer(buffer));
    KR_ASSIGN_OR_RETURN(RawItem item, Next(*buf, Tag::kFieldType, true));
    ItemReader in(item.payload);
    std::string_view field;
    KrFieldTypeDefRecord out{};
    if (!in.Text(&field) || !in.U32(&out.flags) || !in.U32(&out.syntax) ||
        !in.U32(&out.lowerLimit) || !in.U32(&out.upperLimit)) {
      return Damaged();
    }
    KR_RETURN_IF_ERROR(NameOut(field, name, KR_MAX_SCHEMA_NAME_BYTES));
    if (def) *def = out;
    return Status::Ok();
  });
}

}  // extern "C"
