// Contexts: creation, context values, iteration bookkeeping and the status-to-code translation.
#include "dircli/context.h"

#include "dircli/call_trace.h"
#include "dircli/names.h"

namespace dircli {

// Resolves context handles to Context objects and carries iteration state from one call to the
// next. Entry points given an existing handle go through FindContext, which yields a context to
// its owner thread alone; the value getters and setters run inside WithContext, where ToResult
// keeps the failure text on the context and returns the bare code. A listing or search takes a
// copy from LoadIteration and hands it back to SaveIteration, so the stored state moves only when
// a call succeeds. Changing the tree or name context drops the stored iterations.
HandleTable<Context>& Contexts() {
  static HandleTable<Context>* table = new HandleTable<Context>();  // outlives every static
  return *table;
}

namespace {

// The context the calling thread found last: a series of calls on one context skips the
// table's lock. Only the owner thread frees a context (KrDSFreeContext checks it), and it
// forgets the handle as it does; a handle is never handed out twice (its generation).
struct LastFound {
  KrContextHandle handle = 0;
  Context* context = nullptr;
};
thread_local LastFound t_last_found;

}  // namespace

// The cached path repeats no owner check, because only a lookup that passed it fills this thread's
// slot. A failed lookup gives null and leaves the slot as it was.
Context* FindContext(KrContextHandle handle) {
  LastFound& last = t_last_found;
  if (handle != 0 && handle == last.handle) return last.context;
  Context* ctx = Contexts().Find(handle);
  if (!ctx || ctx->owner != std::this_thread::get_id()) return nullptr;
  last = {handle, ctx};
  return ctx;
}

void ForgetContext(KrContextHandle handle) noexcept {
  if (t_last_found.handle == handle) t_last_found = {};
}

// Success clears the old reason, so detail does not outlive the failure it describes. With a null
// context only the code is passed on.
KrResult ToResult(Context* ctx, const Status& status) {
  if (ctx) {
    if (status.ok()) {
      ctx->detail.clear();
    } else {
      ctx->detail = status.detail();
    }
  }
  return status.code();
}

Result<const TreeConfig*> Context::TreeConf() const {
  if (tree.empty()) return Status::Error(KR_ERR_UNKNOWN_TREE, "the context names no tree");
  // A context without a configuration fails the same way as one whose tree the configuration does
  // not list.
  const TreeConfig* conf = config ? config->FindTree(tree) : nullptr;
  if (!conf) return Status::Error(KR_ERR_UNKNOWN_TREE, "tree " + tree + " is not configured");
  return conf;
}

Result<Iteration> LoadIteration(Context& ctx, const int32_t* handle, uint32_t kind,
                                const std::string& signature) {
  if (!handle) return Status::Error(KR_ERR_INVALID_REQUEST, "no iteration handle");
  // A fresh iteration is not stored yet; it gets its number in SaveIteration, and only if more
  // results remain.
  if (*handle == -1) {
    Iteration fresh;
    fresh.kind = kind;
    fresh.signature = signature;
    return fresh;
  }
  auto it = ctx.iterations.find(*handle);
  // Kind and signature must both fit, so a handle from a listing cannot resume a search, nor one
  // target's position another's. Case is ignored, so the same name typed in other case still
  // resumes.
  if (it == ctx.iterations.end() || it->second.kind != kind ||
      !EqualsNoCase(it->second.signature, signature)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "unknown iteration handle");
  }
  return it->second;
}

void SaveIteration(Context& ctx, int32_t* handle, Iteration iteration, bool more) {
  if (!more) {
    // A walk that ended within its first call still has -1 here and was never stored, so there is
    // nothing to erase.
    if (*handle != -1) ctx.iterations.erase(*handle);
    *handle = -1;
    return;
  }
  if (*handle == -1) {
    if (ctx.next_iteration <= 0) ctx.next_iteration = 1;  // -1 is never handed out
    *handle = ctx.next_iteration++;
  }
  // A resumed iteration keeps its number: handle 3 stays 3 from call to call while its stored
  // state is replaced.
  ctx.iterations[*handle] = std::move(iteration);
}

}  // namespace dircli

using namespace dircli;

extern "C" {

KrResult KrDSCreateContext(KrContextHandle* context) {
  KR_TRACE_CALL(KrDSCreateContext, context);
  if (!context) return KR_ERR_INVALID_REQUEST;
  try {
    auto ctx = std::make_unique<Context>();
    std::string error;
    ctx->config = CurrentClientConfig(&error);
    if (!ctx->config) return KR_ERR_CONFIG;
    ctx->tree = ctx->config->default_tree;
    // Without a configured default the name context stays at the root the Context starts with.
    if (!ctx->config->default_context.empty()) ctx->name_context = ctx->config->default_context;
    // From here the table owns the context; the caller's handle is written only once the table has
    // accepted it.
    KrContextHandle handle = Contexts().Add(std::move(ctx));
    if (handle == 0) return KR_ERR_INSUFFICIENT_MEMORY;
    *context = handle;
    return KR_OK;
  } catch (const std::bad_alloc&) {
    return KR_ERR_INSUFFICIENT_MEMORY;
  }
}

KrResult KrDSFreeContext(KrContextHandle context) {
  KR_TRACE_CALL(KrDSFreeContext, context);
  // This lookup also refuses a thread that is not the owner. The cached handle is forgotten before
  // the removal, since the slot would otherwise point to a freed context.
  if (!FindContext(context)) return KR_ERR_INVALID_HANDLE;
  ForgetContext(context);
  Contexts().Remove(context);
  return KR_OK;
}

KrResult KrDSGetContextValue(KrContextHandle context, uint32_t key, void* value) {
  KR_TRACE_CALL(KrDSGetContextValue, context, key, value);
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!value) return Status::Error(KR_ERR_INVALID_REQUEST, "no value pointer");
    // The key decides what value must point to: a uint32_t for the flags, KR_MAX_DN_BYTES for the
    // name context, KR_MAX_TREE_NAME_BYTES for the tree.
    switch (key) {
      case KR_CTX_FLAGS: *static_cast<uint32_t*>(value) = ctx.flags; return Status::Ok();
      case KR_CTX_NAME_CONTEXT:
        CopyOut(ctx.name_context, static_cast<char*>(value), KR_MAX_DN_BYTES);
        return Status::Ok();
      case KR_CTX_TREE:
        if (!CopyOut(ctx.tree, static_cast<char*>(value), KR_MAX_TREE_NAME_BYTES)) {
          return Status::Error(KR_ERR_INVALID_REQUEST, "tree name too long");
        }
        return Status::Ok();
      default: return Status::Error(KR_ERR_INVALID_REQUEST, "unknown context key");
    }
  });
}

KrResult KrDSSetContextValue(KrContextHandle context, uint32_t key, const void* value) {
  KR_TRACE_CALL(KrDSSetContextValue, context, key, trace::ContextValue(key, value));
  return WithContext(context, [&](Context& ctx) -> Status {
    if (!value) return Status::Error(KR_ERR_INVALID_REQUEST, "no value pointer");
    switch (key) {
      case KR_CTX_FLAGS: ctx.flags = *static_cast<const uint32_t*>(value); return Status::Ok();
      case KR_CTX_NAME_CONTEXT: {
        std::string dn = Trim(static_cast<const char*>(value));
        // The root, which every object-model context names, needs no parsing.
        if (dn != kRootName) {
          // The split is done for its check alone; a malformed name returns here, before the
          // context has changed.
          KR_ASSIGN_OR_RETURN(auto parts, SplitDn(dn));
          (void)parts;
        }
        ctx.name_context = dn.empty() ? std::string(kRootName) : dn;
        // Handles given out earlier become unknown, so a walk begun under the old name context
        // cannot go on under the new one.
        ctx.iterations.clear();
        return Status::Ok();
      }
      case KR_CTX_TREE: {
        std::string tree = Trim(static_cast<const char*>(value));
        // Checked before anything is stored, so a refused name leaves the former tree and its
        // iterations in place.
        if (!ctx.config || !ctx.config->FindTree(tree)) {
          return Status::Error(KR_ERR_UNKNOWN_TREE, "tree " + tree + " is not configured");
        }
        ctx.tree = tree;
        ctx.iterations.clear();
        return Status::Ok();
      }
      default: return Status::Error(KR_ERR_INVALID_REQUEST, "unknown context key");
    }
  });
}

}  // extern "C"
