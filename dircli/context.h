// Context: the state behind a KrContextHandle, and the one place C calls enter the C++ core.
//
// A context belongs to the thread that created it. It holds the tree and name context, the
// flag word, the configuration seen when it was created and its open iterations; it holds
// no store connection (those are pooled per thread and tree, see store/connection_pool.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dircli/buffer.h"
#include "dircli/client_config.h"
#include "dircli/handle_table.h"
#include "dircli/status.h"

namespace dircli {

// What a listing, read or search needs to go on where its last result buffer ended.
struct SearchMatches;

struct Iteration {
  uint32_t kind = 0;         // KR_ITER_LIST or KR_ITER_SEARCH
  std::string signature;     // the operation and target it belongs to
  std::string last_key;      // listings: the last relative name returned
  int64_t position = 0;      // reads: field ordinal; searches: next index in ids
  int64_t sub_position = 0;  // reads: value ordinal within the field
  // Searches: the matching entries, found at the first call (search.cpp); shared by the
  // copies LoadIteration hands out, so resuming a large search copies none of them.
  std::shared_ptr<const SearchMatches> matches;
  // A backend's search still open on its server (an LDAP listing), shared by the copies
  // LoadIteration hands out; dropping the last copy ends it there.
  std::shared_ptr<void> open_search;
};

struct Context {
  std::thread::id owner = std::this_thread::get_id();
  uint32_t flags = 0;
  std::string tree;  // empty until set or defaulted from the configuration
  std::string name_context = "[Root]";
  std::shared_ptr<const ClientConfig> config;
  std::string detail;  // reason of the last failure
  std::map<int32_t, Iteration> iterations;
  int32_t next_iteration = 1;
  // Objects that live and die with the context (its ordered walks, iterator.h).
  std::vector<std::shared_ptr<void>> owned;

  bool FollowsAliases() const { return (flags & KR_CTX_FLAG_DEREF_ALIASES) != 0; }
  // The configured tree of this context, or a failure naming why there is none.
  Result<const TreeConfig*> TreeConf() const;
};

HandleTable<Context>& Contexts();

// A copy of the iteration behind *handle: a fresh one for -1, else the stored one (which
// must be of the same kind and signature). Work on the copy; SaveIteration keeps it when
// more remains (a new handle for a fresh one) or drops it and sets -1. A call that fails
// saves nothing, so the caller may repeat it with the same handle.
Result<Iteration> LoadIteration(Context& ctx, const int32_t* handle, uint32_t kind,
                                const std::string& signature);
void SaveIteration(Context& ctx, int32_t* handle, Iteration iteration, bool more);

// Status to C result code; records the reason on the context.
KrResult ToResult(Context* ctx, const Status& status);

// The calling thread's context for handle, or null.
Context* FindContext(KrContextHandle handle);
// Tells FindContext that handle is about to be freed (by the calling thread, its owner).
void ForgetContext(KrContextHandle handle) noexcept;

// Runs body with the checked context (and any checked buffers) and turns the outcome into a
// result code. No exception leaves through the C boundary.
template <typename F>
KrResult WithContext(KrContextHandle handle, F&& body) {
  Context* ctx = FindContext(handle);
  if (!ctx) return KR_ERR_INVALID_HANDLE;
  try {
    return ToResult(ctx, body(*ctx));
  } catch (const std::bad_alloc&) {
    return ToResult(ctx, Status::Error(KR_ERR_INSUFFICIENT_MEMORY));
  } catch (const std::exception& e) {
    return ToResult(ctx, Status::Error(KR_ERR_STORE_FAILURE, e.what()));
  }
}

// The buffer behind handle, or null; 0 gives null too.
Buffer* FindBuffer(KrBufferHandle handle);
// The same for a result buffer, failing with the code and reason the entry points give.
Result<Buffer*> FindResultBuffer(KrBufferHandle handle);

}  // namespace dircli
