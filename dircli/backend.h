// Backend: what a tree lives in, one implementation per kind of tree (the embedded store, an LDAP server).
//
// The KrDS* entry points check what does not depend on the tree (handles, null names, reserved
// arguments, information types), find the context's backend with BackendOf and hand it the
// call. A backend answers each tree operation with the client's buffers, iteration handles and
// result codes; what both need (buffers, entry results, filters, names, the value codec) lives in
// dircli/ beside this header. Backends are stateless singletons: the state of a call lives in the
// context, its iterations and walks, and in each backend's per-thread connection pool, so any
// thread may call them for its own contexts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dircli/context.h"
#include "dircli/entry_result.h"
#include "dircli/filter.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/iterator_index.h"
#include "dircli/status.h"

namespace dircli {

// What an ordered walk is made of, checked by the entry point.
struct WalkRequest {
  const char* base = nullptr;
  uint32_t scope = KR_SCOPE_SUBORDINATES;
  std::vector<FilterToken> tokens;
  FieldChoice choice;
  uint32_t size_limit = 0;
  WalkIndex index = WalkIndex::kBaseClassRdn;
  uint32_t directions = KR_ITR_FORWARD | KR_ITR_BACKWARD;
};

// A walk of a backend other than the store: the Itr* entry points hand every call on such a
// walk to it. Owned by its Walk (iterator.h); called on the walk's context's thread only.
class RemoteWalk {
 public:
  enum class ReadKind { kNext, kPrev, kCurrent };

  virtual ~RemoteWalk() = default;
  virtual Result<std::shared_ptr<RemoteWalk>> Clone(Context& ctx) = 0;
  virtual Result<bool> AtFirst(Context& ctx) = 0;
  virtual Result<bool> AtEOF(Context& ctx) = 0;
  virtual Status GetInfo(Context& ctx, KrIteratorInfo* info) = 0;
  virtual Result<uint32_t> Count(Context& ctx) = 0;
  virtual Result<uint32_t> Position(Context& ctx) = 0;
  virtual Status SetPosition(Context& ctx, uint32_t position) = 0;
  // source is a walk of the same backend (the entry point checks).
  virtual Status SetPositionFrom(Context& ctx, RemoteWalk& source) = 0;
  virtual Status TypeDown(Context& ctx, const char* index, const char* value, uint32_t mode) = 0;
  virtual Result<bool> Skip(Context& ctx, int32_t count) = 0;
  virtual Status Read(Context& ctx, ReadKind kind, uint32_t count, int32_t* iteration,
                      KrBufferHandle result) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Login.
  virtual Status WhoAmI(Context& ctx, char name[KR_MAX_DN_BYTES]) = 0;
  virtual Status GenerateKeyPair(Context& ctx, const char* name, const char* password) = 0;
  virtual Status ChangePassword(Context& ctx, const char* name, const char* old_password,
                                const char* new_password) = 0;
  virtual Status VerifyPassword(Context& ctx, const char* name, const char* password) = 0;

  // Reads.
  virtual Status ReadEntryInfo(Context& ctx, const char* name, char name_out[KR_MAX_DN_BYTES],
                               KrEntryInfo* info) = 0;
  virtual Status ReadEntry(Context& ctx, const char* name, uint32_t info_type,
                           uint32_t all_fields, KrBufferHandle request, int32_t* iteration,
                           KrBufferHandle result) = 0;
  // Listings: every child, the children of one base layout (layout non-null), or containers.
  enum class ListWhich { kAll, kLayout, kContainers };
  virtual Status List(Context& ctx, const char* parent, ListWhich which, const char* layout,
                      int32_t* iteration, KrBufferHandle result) = 0;
  virtual Status Search(Context& ctx, const char* base, uint32_t scope, uint32_t info_type,
                        uint32_t all_fields, KrBufferHandle request, KrBufferHandle filter,
                        int32_t* iteration, KrBufferHandle result) = 0;

  // Changes.
  virtual Status AddEntry(Context& ctx, const char* name, int32_t* iteration,
                          KrBufferHandle request) = 0;
  virtual Status ModifyEntry(Context& ctx, const char* name, int32_t* iteration,
                             KrBufferHandle request) = 0;
  virtual Status RemoveEntry(Context& ctx, const char* name) = 0;
  virtual Status RenameEntry(Context& ctx, const char* name, const char* new_name,
                             uint32_t remove_old_name) = 0;
  virtual Status MoveEntry(Context& ctx, const char* name, const char* new_parent,
                           const char* new_short_name) = 0;
  // Streams: the descriptor handed to the caller; closing and abandoning go by the handle's
  // own record (stream.cpp), which knows the backend that opened it.
  virtual Status OpenStream(Context& ctx, const char* name, const char* field, uint32_t flags,
                            int32_t* handle) = 0;

  // Schema.
  virtual Status ReadLayoutDefs(Context& ctx, uint32_t info_type, uint32_t all,
                                KrBufferHandle request, int32_t* iteration,
                                KrBufferHandle result) = 0;
  virtual Status ReadFieldTypeDefs(Context& ctx, uint32_t info_type, uint32_t all,
                                   KrBufferHandle request, int32_t* iteration,
                                   KrBufferHandle result) = 0;
  virtual Status DefineLayout(Context& ctx, const char* name, const KrLayoutDefRecord* def,
                              KrBufferHandle request) = 0;
  virtual Status RemoveLayout(Context& ctx, const char* name) = 0;
  // Not pure: a backend whose layouts do not grow through the client keeps the refusal.
  virtual Status AddOptionalFields(Context& ctx, const char* layout, KrBufferHandle request);
  virtual Status DefineFieldType(Context& ctx, const char* name,
                                 const KrFieldTypeDefRecord* def) = 0;
  virtual Status RemoveFieldType(Context& ctx, const char* name) = 0;

  // Ordered walks: a walk of the store's own kind (iterator.cpp), or a RemoteWalk.
  virtual Status CreateWalk(Context& ctx, KrContextHandle handle, WalkRequest request,
                            KrIteratorHandle* iterator) = 0;
};

// The backend of the context's tree, by its configuration. Each call counts as one tree
// operation of the calling thread.
Result<Backend*> BackendOf(Context& ctx);

// The tree operations the calling thread has begun (calls of BackendOf): what a backend keeps
// for the very next operation of a thread is good only while this has moved by one.
uint64_t TreeCallsOnThisThread();

Backend& StoreBackend();
Backend& LdapBackend();

}  // namespace dircli
