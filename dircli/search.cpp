// Searching the subordinates or the subtree of an entry through a filter, results resumed by position.
#include "dircli/call_trace.h"
#include "dircli/entry_result.h"
#include "dircli/filter.h"
#include "dircli/search_scan.h"
#include "dircli/store_backend.h"

using namespace dircli;

namespace dircli {

Status StoreBackendImpl::Search(Context& ctx, const char* base, uint32_t scope, uint32_t info_type,
                                uint32_t all, KrBufferHandle request, KrBufferHandle filter,
                                int32_t* iteration, KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(FieldChoice choice, FieldChoiceOf(info_type, all, request));
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  std::string signature = "search:" + std::string(base) + ":" + std::to_string(scope);
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_SEARCH, signature));
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  if (*iteration == -1) {
    // The matches are found once, at the first call; later calls hand out the rest.
    KR_ASSIGN_OR_RETURN(std::vector<FilterToken> tokens, FilterOfBuffer(filter));
    KR_ASSIGN_OR_RETURN(store::EntryRow start, session.Resolve(base, ctx.FollowsAliases()));
    KR_ASSIGN_OR_RETURN(CompiledFilter compiled, CompiledFilter::Compile(session, tokens));
    ScanOptions options;
    options.subtree = scope == KR_SCOPE_SUBTREE;
    options.name_order = true;
    KR_RETURN_IF_ERROR(
        ScanSubordinates(session, start, compiled, options,
                         [&](const store::EntryRow& entry, std::span<const std::string>) {
                           it.ids.push_back(entry.id);
                           return Status::Ok();
                         }));
  }
  StartResult(*out);
  uint32_t written = 0;
  bool more = false;
  for (; it.position < static_cast<int64_t>(it.ids.size()); ++it.position) {
    auto entry = session.store().ById(it.ids[it.position]);
    if (!entry.ok()) {
      if (entry.status().Is(KR_ERR_ENTRY_NOT_FOUND)) continue;  // removed since the search began
      return entry.status();
    }
    KR_ASSIGN_OR_RETURN(bool visible, session.CanBrowse(*entry));
    if (!visible) continue;  // rights may have changed since the search began
    KR_ASSIGN_OR_RETURN(bool fits, AppendEntry(session, *out, *entry, choice));
    if (!fits) {
      if (written == 0) {
        StartResult(*out);
        return Status::Error(KR_ERR_RESULT_TOO_SMALL, "an entry does not fit the result buffer");
      }
      more = true;
      break;
    }
    ++written;
  }
  SetResultCount(*out, written);
  KR_RETURN_IF_ERROR(session.Commit());
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace dircli

extern "C" {

KrResult KrDSSearch(KrContextHandle context, const char* base, uint32_t scope, uint32_t infoType,
                    uint32_t allFields, KrBufferHandle request, KrBufferHandle filter,
                    int32_t* iteration, KrBufferHandle result) {
  KR_TRACE_CALL(KrDSSearch, context, base, scope, infoType, allFields, request, filter,
                trace::InOut(iteration), result);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!iteration) return Status::Error(KR_ERR_INVALID_REQUEST, "no iteration handle");
    if (!base) return Status::Error(KR_ERR_INVALID_REQUEST, "no base name");
    if (infoType > KR_INFO_NAMES_VALUES)
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown information type");
    KR_RETURN_IF_ERROR(FindResultBuffer(result).status());
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->Search(ctx, base, scope, infoType, allFields, request, filter, iteration,
                           result);
  });
}

}  // extern "C"
