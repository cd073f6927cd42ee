// Reading layout and field type definitions into result buffers, part by part.
#include <utility>

#include "dircli/call_trace.h"
#include "dircli/schema_defs.h"
#include "dircli/session.h"
#include "dircli/store_backend.h"

using namespace dircli;

// Writes layout and field type definitions as tagged items into a caller's result buffer, over as
// many calls as the buffer's size makes necessary. An exported call checks its arguments and the
// backend opens a reading session; the two functions ending in DefsOf then give ReadDefs a
// callback that makes one definition's block. ReadDefs appends whole blocks from the saved
// position on, and when one no longer fits it saves that position for the next call.
static_assert(sizeof(KrLayoutDefRecord) == 40, "layout definition records are 40 bytes");
// Callers share these record layouts through the C interface, so a changed size stops the build
// here instead of reaching them unnoticed.
static_assert(sizeof(KrFieldTypeDefRecord) == 52, "field type definition records are 52 bytes");

namespace {

using Block = std::vector<std::pair<Tag, ItemBuilder>>;

// Names a schema read request asks for, in order.
Result<std::vector<std::string>> RequestedNames(KrBufferHandle request) {
  Buffer* buf = FindBuffer(request);
  if (!buf) return Status::Error(KR_ERR_INVALID_HANDLE, "unknown request buffer");
  if (buf->operation != KR_OP_READ_SCHEMA_DEFS)
    return Status::Error(KR_ERR_INVALID_REQUEST, "not a schema read request");
  // Order and repeats are kept, because ReadDefs uses the place in this vector as its position; a
  // name given twice is answered twice.
  std::vector<std::string> names;
  KR_RETURN_IF_ERROR(ForEachItem(*buf, [&](const RawItem& item) -> Status {
    ItemReader in(item.payload);
    std::string_view name;
    if ((item.tag != Tag::kItem && item.tag != Tag::kFieldName) || !in.Text(&name)) {
      return Status::Error(KR_ERR_INVALID_REQUEST, "schema read requests name definitions");
    }
    names.emplace_back(name);
    return Status::Ok();
  }));
  return names;
}

// Makes a head item and, when lists is set, a count item for each list followed by that many
// names. A list holding "Top" and then an empty one give kItemList 1, kItem "Top", kItemList 0.
// The empty list still gets its count, since a reader tells the lists apart by order alone.
Block LayoutBlock(const store::LayoutDef& l, bool lists) {
  Block block;
  ItemBuilder head;
  head.Text(l.name).U32(l.flags);
  block.emplace_back(Tag::kLayout, std::move(head));
  if (!lists) return block;
  for (const auto& list : l.lists) {
    ItemBuilder count;
    count.U32(static_cast<uint32_t>(list.size()));
    block.emplace_back(Tag::kItemList, std::move(count));
    for (const std::string& name : list) {
      ItemBuilder item;
      item.Text(name);
      block.emplace_back(Tag::kItem, std::move(item));
    }
  }
  return block;
}

Block FieldTypeBlock(const store::FieldTypeDef& f) {
  ItemBuilder item;
  // A stored upper limit of 0 goes out as 0xFFFFFFFF, the reverse of what DefineFieldType does; 64
  // goes out as 64.
  item.Text(f.name).U32(f.flags).U32(f.syntax).U32(f.lower).U32(f.upper ? f.upper : 0xFFFFFFFFu);
  Block block;
  block.emplace_back(Tag::kFieldType, std::move(item));
  return block;
}

// Adds up the sizes before appending anything, so a false return leaves the buffer as it was.
// Items of 12, 8 and 8 need 28; with 20 remaining none of them is written.
bool AppendBlock(Buffer& out, const Block& block) {
  size_t total = 0;
  for (const auto& [tag, item] : block) total += item.size();
  if (total > Remaining(out)) return false;
  for (const auto& [tag, item] : block) AppendItem(out, tag, item);
  return true;
}

// Fills result with definitions from the iteration's position on; make(i) gives the i-th
// definition's block or a failure for a name the schema lacks.
template <typename Make>
Status ReadDefs(Context& ctx, const std::string& kind, uint32_t all, KrBufferHandle request,
                int32_t* iteration, KrBufferHandle result, size_t count_all, Make&& make) {
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  std::vector<std::string> names;
  // The request is looked at only when all is zero; otherwise its handle is not even resolved.
  if (!all) {
    KR_ASSIGN_OR_RETURN(names, RequestedNames(request));
  }
  // The text ties the iteration to the kind of definition, the information type and all: layouts
  // with type 1 and all 0 give "layouts10". The requested names are not part of it, so a caller
  // has to pass the same request on later calls for the position to mean the same name.
  KR_ASSIGN_OR_RETURN(Iteration it,
                      LoadIteration(ctx, iteration, KR_ITER_LIST, kind + std::to_string(all)));
  size_t total = all ? count_all : names.size();
  // The result is started only after the handles, names and iteration have been accepted, so a
  // failure in those leaves the buffer's earlier content alone.
  StartResult(*out);
  uint32_t written = 0;
  bool more = false;
  for (size_t i = static_cast<size_t>(it.position); i < total; ++i) {
    // A name the schema lacks fails the whole call, before the count is set or the iteration
    // saved.
    KR_ASSIGN_OR_RETURN(Block block, make(i, all ? std::string() : names[i]));
    if (!AppendBlock(*out, block)) {
      // With nothing written, reporting more would send the caller round forever at the same
      // position, so a block too large for an empty buffer is an error.
      if (written == 0) {
        StartResult(*out);
        return Status::Error(KR_ERR_RESULT_TOO_SMALL,
                             "a definition does not fit the result buffer");
      }
      more = true;
      // The position is that of the block that did not fit. If three of five definitions fit, i is
      // 3 here and the next call starts with the fourth.
      it.position = static_cast<int64_t>(i);
      break;
    }
    ++written;
  }
  SetResultCount(*out, written);
  // When more is false the position was not moved forward, as no later call needs it.
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace

namespace dircli {

Status ReadLayoutDefsOf(Context& ctx, const store::Schema& schema, uint32_t info_type,
                        uint32_t all, KrBufferHandle request, int32_t* iteration,
                        KrBufferHandle result) {
  // Other information types get the head item alone, without the five lists.
  bool lists = info_type == KR_SCHEMA_INFO_LISTS;
  return ReadDefs(
      ctx, "layouts" + std::to_string(info_type), all, request, iteration, result,
      schema.layouts.size(), [&](size_t i, const std::string& name) -> Result<Block> {
        const store::LayoutDef* l = name.empty() ? &schema.layouts[i] : schema.Layout(name);
        if (!l) return Status::Error(KR_ERR_LAYOUT_NOT_FOUND, "no layout " + name);
        return LayoutBlock(*l, lists);
      });
}

// The information type goes into the iteration's text only; the block of a field type is the same
// for each type.
Status ReadFieldTypeDefsOf(Context& ctx, const store::Schema& schema, uint32_t info_type,
                           uint32_t all, KrBufferHandle request, int32_t* iteration,
                           KrBufferHandle result) {
  return ReadDefs(
      ctx, "fieldtypes" + std::to_string(info_type), all, request, iteration, result,
      schema.field_types.size(), [&](size_t i, const std::string& name) -> Result<Block> {
        const store::FieldTypeDef* f = name.empty() ? &schema.field_types[i] : schema.Field(name);
        if (!f) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "no field type " + name);
        return FieldTypeBlock(*f);
      });
}

// The session has to stay open until the definitions are written, because they are read from its
// schema.
Status StoreBackendImpl::ReadLayoutDefs(Context& ctx, uint32_t info_type, uint32_t all,
                                        KrBufferHandle request, int32_t* iteration,
                                        KrBufferHandle result) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  KR_RETURN_IF_ERROR(
      ReadLayoutDefsOf(ctx, session.schema(), info_type, all, request, iteration, result));
  return session.Commit();
}

Status StoreBackendImpl::ReadFieldTypeDefs(Context& ctx, uint32_t info_type, uint32_t all,
                                           KrBufferHandle request, int32_t* iteration,
                                           KrBufferHandle result) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  KR_RETURN_IF_ERROR(
      ReadFieldTypeDefsOf(ctx, session.schema(), info_type, all, request, iteration, result));
  return session.Commit();
}

}  // namespace dircli

extern "C" {

KrResult KrDSReadLayoutDefs(KrContextHandle context, uint32_t infoType, uint32_t all,
                            KrBufferHandle request, int32_t* iteration, KrBufferHandle result) {
  KR_TRACE_CALL(KrDSReadLayoutDefs, context, infoType, all, request, trace::InOut(iteration),
                result);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (infoType > KR_SCHEMA_INFO_NAMES_DEFS)
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown information type");
    // Tested before a backend is chosen, so a bad result handle fails alike for each of them;
    // ReadDefs looks the buffer up again for its pointer.
    KR_RETURN_IF_ERROR(FindResultBuffer(result).status());
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->ReadLayoutDefs(ctx, infoType, all, request, iteration, result);
  });
}

KrResult KrDSReadFieldTypeDefs(KrContextHandle context, uint32_t infoType, uint32_t all,
                               KrBufferHandle request, int32_t* iteration, KrBufferHandle result) {
  KR_TRACE_CALL(KrDSReadFieldTypeDefs, context, infoType, all, request, trace::InOut(iteration),
                result);
  return WithContext(context, [&](Context& ctx) -> Status {
    // Field types have their own highest information type, KR_SCHEMA_INFO_DEFS, where layouts use
    // KR_SCHEMA_INFO_NAMES_DEFS.
    if (infoType > KR_SCHEMA_INFO_DEFS)
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown information type");
    KR_RETURN_IF_ERROR(FindResultBuffer(result).status());
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->ReadFieldTypeDefs(ctx, infoType, all, request, iteration, result);
  });
}

}  // extern "C"
