// Client start, the tree scan, who is logged in, and failure details.
#include <cstring>

#include "dircli/call_trace.h"
#include "dircli/names.h"
#include "dircli/session.h"
#include "dircli/store_backend.h"

using namespace dircli;

namespace {
// The one connection table this client has: every configured tree.
constexpr KrConnectionHandle kConnection = 1;
}  // namespace

namespace dircli {

Status StoreBackendImpl::WhoAmI(Context& ctx, char name[KR_MAX_DN_BYTES]) {
  Session session;
  KR_RETURN_IF_ERROR(session.Start(ctx, false));
  const store::Identity& who = session.who();
  CopyOut(who.anonymous ? std::string("[Public]") : who.dn, name, KR_MAX_DN_BYTES);
  return session.Commit();
}

}  // namespace dircli

extern "C" {

KrResult KrClientInit(void* reserved1, void* reserved2) {
  // Every start of the client reads the trace switch again, so that this call is traced too.
  trace::Configure();
  KR_TRACE_CALL(KrClientInit, reserved1, reserved2);
  if (reserved1 || reserved2) return KR_ERR_INVALID_REQUEST;
  std::string error;
  return CurrentClientConfig(&error) ? KR_OK : KR_ERR_CONFIG;
}

KrResult KrGetConnectionHandle(KrConnectionHandle* handle) {
  KR_TRACE_CALL(KrGetConnectionHandle, handle);
  if (!handle) return KR_ERR_INVALID_REQUEST;
  *handle = kConnection;
  return KR_OK;
}

KrResult KrDSScanTrees(KrContextHandle context, KrConnectionHandle connection, const char* pattern,
                       uint32_t* scanIndex, char treeName[KR_MAX_TREE_NAME_BYTES]) {
  KR_TRACE_CALL(KrDSScanTrees, context, connection, pattern, trace::InOut(scanIndex), treeName);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (connection != kConnection)
      return Status::Error(KR_ERR_INVALID_HANDLE, "unknown connection");
    if (!scanIndex || !treeName)
      return Status::Error(KR_ERR_INVALID_REQUEST, "no scan index or name");
    const std::string_view wanted = pattern ? pattern : "*";
    const auto& trees = ctx.config->trees;
    for (size_t i = *scanIndex; i < trees.size(); ++i) {
      if (!WildcardMatch(wanted, trees[i].name)) continue;
      if (!CopyOut(trees[i].name, treeName, KR_MAX_TREE_NAME_BYTES)) {
        return Status::Error(KR_ERR_INVALID_REQUEST, "tree name too long");
      }
      *scanIndex = static_cast<uint32_t>(i + 1);
      return Status::Ok();
    }
    *scanIndex = static_cast<uint32_t>(trees.size());
    return Status::Error(KR_ERR_NO_MORE_ENTRIES);
  });
}

KrResult KrDSWhoAmI(KrContextHandle context, char name[KR_MAX_DN_BYTES]) {
  KR_TRACE_CALL(KrDSWhoAmI, context, name);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!name) return Status::Error(KR_ERR_INVALID_REQUEST, "no name array");
    KR_ASSIGN_OR_RETURN(Backend * backend, BackendOf(ctx));
    return backend->WhoAmI(ctx, name);
  });
}

KrResult KrDSGetErrorDetail(KrContextHandle context, char* text, uint32_t size) {
  KR_TRACE_CALL(KrDSGetErrorDetail, context, text, size);
  Context* ctx = FindContext(context);
  if (!ctx) return KR_ERR_INVALID_HANDLE;
  if (!text || size == 0) return KR_ERR_INVALID_REQUEST;
  // The reason is cut to fit rather than refused: it is for people to read.
  size_t n = std::min<size_t>(ctx->detail.size(), size - 1);
  std::memcpy(text, ctx->detail.data(), n);
  text[n] = '\0';
  return KR_OK;
}

}  // extern "C"
