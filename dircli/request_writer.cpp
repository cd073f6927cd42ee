// Request writers: field names, change records, value records and item lists put into request buffers.
#include <cstring>

#include "dircli/call_trace.h"
#include "dircli/context.h"
#include "dircli/names.h"
#include "dircli/value_codec.h"

using namespace dircli;

namespace {

// A nonzero operation marks a request buffer, so a known handle whose operation is 0 is refused as
// an invalid request, while an unknown handle gets KR_ERR_INVALID_HANDLE.
Result<Buffer*> RequestBuffer(KrBufferHandle handle) {
  Buffer* buf = FindBuffer(handle);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown buffer");
  if (buf->operation == 0) return Status::Error(KR_ERR_INVALID_REQUEST, "buffer is not a request");
  return buf;
}

// The scan stops at KR_MAX_SCHEMA_NAME_BYTES, so text without a terminator in that range is not
// read further. Reaching the limit counts as too long, which leaves 1 to KR_MAX_SCHEMA_NAME_BYTES
// - 1 bytes as valid lengths.
Status CheckName(const char* name) {
  if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name");
  size_t n = strnlen(name, KR_MAX_SCHEMA_NAME_BYTES);
  if (n == 0 || n >= KR_MAX_SCHEMA_NAME_BYTES)
    return Status::Error(KR_ERR_ILLEGAL_NAME, "bad name length");
  return Status::Ok();
}

// last_tag changes only after the item was appended. A KR_ERR_REQUEST_FULL therefore leaves the
// order check in KrDSPutFieldValue working from the last item that was really stored.
Status Put(Buffer& buf, Tag tag, const ItemBuilder& item) {
  if (!AppendItem(buf, tag, item)) return Status::Error(KR_ERR_REQUEST_FULL);
  buf.last_tag = tag;
  return Status::Ok();
}

}  // namespace

extern "C" {

KrResult KrDSPutFieldName(KrContextHandle context, KrBufferHandle buffer, const char* name) {
  KR_TRACE_CALL(KrDSPutFieldName, context, buffer, name);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, RequestBuffer(buffer));
    KR_RETURN_IF_ERROR(CheckName(name));
    // Modify requests are absent here because they name their fields through KrDSPutChange, which
    // also records the change type.
    switch (buf->operation) {
      case KR_OP_READ:
      case KR_OP_SEARCH:
      case KR_OP_ADD_ENTRY:
      case KR_OP_ADD_OPTIONAL_FIELDS:
      case KR_OP_READ_SCHEMA_DEFS: break;
      default:
        return Status::Error(KR_ERR_INVALID_REQUEST, "field names do not belong in this request");
    }
    ItemBuilder item;
    item.Text(Trim(name));
    return Put(*buf, Tag::kFieldName, item);
  });
}

KrResult KrDSPutChange(KrContextHandle context, KrBufferHandle buffer, uint32_t changeType,
                       const char* fieldName) {
  KR_TRACE_CALL(KrDSPutChange, context, buffer, changeType, fieldName);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, RequestBuffer(buffer));
    KR_RETURN_IF_ERROR(CheckName(fieldName));
    if (buf->operation != KR_OP_MODIFY_ENTRY) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "changes belong in a modify request");
    }
    if (changeType != KR_CHANGE_ADD_VALUE && changeType != KR_CHANGE_REMOVE_VALUE &&
        changeType != KR_CHANGE_ADD_EXTRA && changeType != KR_CHANGE_CLEAR_FIELD) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown change type");
    }
    ItemBuilder item;
    // The change type precedes the name in the payload, so whatever reads a kChange item must take
    // them in that order.
    item.U32(changeType).Text(Trim(fieldName));
    KR_RETURN_IF_ERROR(Put(*buf, Tag::kChange, item));
    // Set only once the change is stored. KrDSPutFieldValue reads it to decide whether values may
    // follow.
    buf->last_change = changeType;
    return Status::Ok();
  });
}

KrResult KrDSPutFieldValue(KrContextHandle context, KrBufferHandle buffer, uint32_t syntax,
                           const void* record) {
  KR_TRACE_CALL(KrDSPutFieldValue, context, buffer, syntax, trace::Record(syntax, record));
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, RequestBuffer(buffer));
    // A value may follow another value, a field name in an add, or a change in a modify other than
    // KR_CHANGE_CLEAR_FIELD. For example, KR_CHANGE_ADD_VALUE followed by two values is accepted:
    // the first passes by last_change, the second because last_tag is now kValue. After
    // KR_CHANGE_CLEAR_FIELD the first value is already refused.
    bool after_field = buf->last_tag == Tag::kValue ||
                       (buf->operation == KR_OP_ADD_ENTRY && buf->last_tag == Tag::kFieldName) ||
                       (buf->operation == KR_OP_MODIFY_ENTRY && buf->last_tag == Tag::kChange &&
                        buf->last_change != KR_CHANGE_CLEAR_FIELD);
    if (!after_field) return Status::Error(KR_ERR_INVALID_REQUEST, "a value must follow its field");
    if (!IsKnownSyntax(syntax)) return Status::Error(KR_ERR_SYNTAX_VIOLATION, "unknown syntax");
    // Encoding comes before any append, so a record that cannot be encoded leaves the request as
    // it was.
    KR_ASSIGN_OR_RETURN(std::string bytes, EncodeRecord(syntax, record));
    ItemBuilder item;
    // The syntax goes in front of the encoded bytes, which makes each value item carry its own
    // type.
    item.U32(syntax).Raw(bytes);
    return Put(*buf, Tag::kValue, item);
  });
}

KrResult KrDSBeginItemList(KrContextHandle context, KrBufferHandle buffer) {
  KR_TRACE_CALL(KrDSBeginItemList, context, buffer);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, RequestBuffer(buffer));
    if (buf->operation != KR_OP_DEFINE_LAYOUT) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "item lists belong in a layout definition");
    }
    // The counter holds the lists already begun: at 4 the fifth list is still accepted and raises
    // it to 5, and a sixth call is refused.
    if (buf->item_lists >= 5)
      return Status::Error(KR_ERR_INVALID_REQUEST, "a layout has five item lists");
    // The list item has an empty payload and serves only as a marker in front of the items put
    // after it.
    KR_RETURN_IF_ERROR(Put(*buf, Tag::kItemList, ItemBuilder()));
    // Counted after the append, so a list that did not fit uses up none of the five.
    ++buf->item_lists;
    return Status::Ok();
  });
}

KrResult KrDSPutItem(KrContextHandle context, KrBufferHandle buffer, const char* item) {
  KR_TRACE_CALL(KrDSPutItem, context, buffer, item);
  return WithContext(context, [&](Context&) -> Status {
    KR_ASSIGN_OR_RETURN(Buffer * buf, RequestBuffer(buffer));
    KR_RETURN_IF_ERROR(CheckName(item));
    // A schema read takes items directly, but a layout definition needs KrDSBeginItemList first,
    // since its items are told apart by the list marker before them.
    bool ok = buf->operation == KR_OP_READ_SCHEMA_DEFS ||
              (buf->operation == KR_OP_DEFINE_LAYOUT && buf->item_lists > 0);
    if (!ok) return Status::Error(KR_ERR_INVALID_REQUEST, "items do not belong here");
    ItemBuilder b;
    b.Text(Trim(item));
    return Put(*buf, Tag::kItem, b);
  });
}

}  // extern "C"
