// Search filters: token lists built through a filter handle and put into a filter buffer.
#include "dircli/filter.h"

#include <cstring>

#include "dircli/context.h"
#include "dircli/value_codec.h"

namespace dircli {

HandleTable<Filter>& Filters() {
  static HandleTable<Filter>* table = new HandleTable<Filter>();  // outlives every static
  return *table;
}

Status CheckFilter(const std::vector<FilterToken>& tokens) {
  // term (op term)* END, a term being a subject with an optional "equals value".
  size_t i = 0;
  auto at = [&](uint32_t t) { return i < tokens.size() && tokens[i].token == t; };
  if (at(KR_FTOK_END) && tokens.size() == 1) return Status::Ok();
  while (true) {
    if (at(KR_FTOK_RDN) || at(KR_FTOK_BASE_LAYOUT)) {
      ++i;
      if (at(KR_FTOK_FIELD)) {
        ++i;
      } else if (at(KR_FTOK_EQUALS) && i + 1 < tokens.size() && tokens[i + 1].token == KR_FTOK_VALUE) {
        i += 2;
      } else {
        return Status::Error(KR_ERR_INVALID_REQUEST, "a name or layout term needs a pattern");
      }
    } else if (at(KR_FTOK_FIELD)) {
      ++i;
      if (at(KR_FTOK_EQUALS)) {
        ++i;
        if (!at(KR_FTOK_VALUE)) return Status::Error(KR_ERR_INVALID_REQUEST, "equals needs a value");
        ++i;
      }
    } else {
      return Status::Error(KR_ERR_INVALID_REQUEST, "a filter term starts with a field");
    }
    if (at(KR_FTOK_END) && i + 1 == tokens.size()) return Status::Ok();
    if (!at(KR_FTOK_AND) && !at(KR_FTOK_OR)) return Status::Error(KR_ERR_INVALID_REQUEST, "terms are joined by and/or");
    ++i;
  }
}

std::string EncodeFilter(const std::vector<FilterToken>& tokens) {
  ItemBuilder b;
  for (const FilterToken& t : tokens) b.U32(t.token).U32(t.syntax).Text(t.value);
  return b.payload();
}

bool DecodeFilter(std::string_view bytes, std::vector<FilterToken>* tokens) {
  ItemReader in(bytes);
  while (true) {
    FilterToken t;
    std::string_view value;
    if (!in.U32(&t.token)) return true;
    if (!in.U32(&t.syntax) || !in.Text(&value)) return false;
    t.value = std::string(value);
    tokens->push_back(std::move(t));
  }
}

}  // namespace dircli

using namespace dircli;

extern "C" {

KrResult KrDSAllocFilter(KrFilterHandle* cursor) {
  if (!cursor) return KR_ERR_INVALID_REQUEST;
  try {
    KrFilterHandle handle = Filters().Add(std::make_unique<Filter>());
    if (!handle) return KR_ERR_INSUFFICIENT_MEMORY;
    *cursor = handle;
    return KR_OK;
  } catch (const std::bad_alloc&) {
    return KR_ERR_INSUFFICIENT_MEMORY;
  }
}

KrResult KrDSAddFilterToken(KrFilterHandle cursor, uint32_t token, const void* value, uint32_t syntax) {
  Filter* filter = Filters().Find(cursor);
  if (!filter) return KR_ERR_INVALID_HANDLE;
  FilterToken t{token, syntax, {}};
  switch (token) {
    case KR_FTOK_END: case KR_FTOK_OR: case KR_FTOK_AND: case KR_FTOK_EQUALS: case KR_FTOK_RDN:
    case KR_FTOK_BASE_LAYOUT:
      break;
    case KR_FTOK_FIELD:
      if (!value) return KR_ERR_INVALID_REQUEST;
      t.value = std::string(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), KR_MAX_DN_BYTES));
      break;
    case KR_FTOK_VALUE: {
      if (!value) return KR_ERR_INVALID_REQUEST;
      auto bytes = EncodeRecord(syntax, value);
      if (!bytes.ok()) return bytes.status().code();
      t.value = std::move(bytes.value());
      break;
    }
    default:
      return KR_ERR_INVALID_REQUEST;
  }
  try {
    filter->tokens.push_back(std::move(t));
  } catch (const std::bad_alloc&) {
    return KR_ERR_INSUFFICIENT_MEMORY;
  }
  return KR_OK;
}

KrResult KrDSPutFilter(KrContextHandle context, KrBufferHandle buffer, KrFilterHandle cursor,
                       uint32_t reserved) {
  return WithContext(context, [&](Context&) -> Status {
    Filter* filter = Filters().Find(cursor);
    if (!filter) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown filter");
    Buffer* buf = FindBuffer(buffer);
    if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown buffer");
    if (buf->operation != KR_OP_SEARCH_FILTER) return Status::Error(KR_ERR_INVALID_REQUEST, "not a filter buffer");
    KR_RETURN_IF_ERROR(CheckFilter(filter->tokens));
    ItemBuilder item;
    item.Raw(EncodeFilter(filter->tokens));
    buf->bytes.clear();
    if (!AppendItem(*buf, Tag::kFilter, item)) return Status::Error(KR_ERR_REQUEST_FULL);
    return Status::Ok();
  });
}

KrResult KrDSFreeFilter(KrFilterHandle cursor, uint32_t reserved) {
  return Filters().Remove(cursor) ? KR_OK : KR_ERR_INVALID_HANDLE;
}

}  // extern "C"
