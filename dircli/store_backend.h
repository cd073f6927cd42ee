// StoreBackend: the tree operations of the client on a tree that lives in the embedded store.
//
// Stateless: each call opens a Session on the calling thread's pooled store connection for the
// context's tree (store/connection_pool.h). The methods are defined beside their entry points
// (read_entry.cpp, list_children.cpp, search.cpp, update_entry.cpp, rename_entry.cpp, stream.cpp,
// password.cpp, client.cpp, schema_read.cpp, schema_define.cpp, iterator.cpp); the entry point
// has checked what does not depend on the tree before it calls one.
#pragma once

#include "dircli/backend.h"

namespace dircli {

class StoreBackendImpl final : public Backend {
 public:
  Status WhoAmI(Context& ctx, char name[KR_MAX_DN_BYTES]) override;
  Status GenerateKeyPair(Context& ctx, const char* name, const char* password) override;
  Status ChangePassword(Context& ctx, const char* name, const char* old_password,
                        const char* new_password) override;
  Status VerifyPassword(Context& ctx, const char* name, const char* password) override;

  Status ReadEntryInfo(Context& ctx, const char* name, char name_out[KR_MAX_DN_BYTES],
                       KrEntryInfo* info) override;
  Status ReadEntry(Context& ctx, const char* name, uint32_t info_type, uint32_t all_fields,
                   KrBufferHandle request, int32_t* iteration, KrBufferHandle result) override;
  Status List(Context& ctx, const char* parent, ListWhich which, const char* layout,
              int32_t* iteration, KrBufferHandle result) override;
  Status Search(Context& ctx, const char* base, uint32_t scope, uint32_t info_type,
                uint32_t all_fields, KrBufferHandle request, KrBufferHandle filter,
                int32_t* iteration, KrBufferHandle result) override;

  Status AddEntry(Context& ctx, const char* name, int32_t* iteration,
                  KrBufferHandle request) override;
  Status ModifyEntry(Context& ctx, const char* name, int32_t* iteration,
                     KrBufferHandle request) override;
  Status RemoveEntry(Context& ctx, const char* name) override;
  Status RenameEntry(Context& ctx, const char* name, const char* new_name,
                     uint32_t remove_old_name) override;
  Status MoveEntry(Context& ctx, const char* name, const char* new_parent,
                   const char* new_short_name) override;
  Status OpenStream(Context& ctx, const char* name, const char* field, uint32_t flags,
                    int32_t* handle) override;

  Status ReadLayoutDefs(Context& ctx, uint32_t info_type, uint32_t all, KrBufferHandle request,
                        int32_t* iteration, KrBufferHandle result) override;
  Status ReadFieldTypeDefs(Context& ctx, uint32_t info_type, uint32_t all, KrBufferHandle request,
                           int32_t* iteration, KrBufferHandle result) override;
  Status DefineLayout(Context& ctx, const char* name, const KrLayoutDefRecord* def,
                      KrBufferHandle request) override;
  Status RemoveLayout(Context& ctx, const char* name) override;
  Status AddOptionalFields(Context& ctx, const char* layout, KrBufferHandle request) override;
  Status DefineFieldType(Context& ctx, const char* name, const KrFieldTypeDefRecord* def) override;
  Status RemoveFieldType(Context& ctx, const char* name) override;

  Status CreateWalk(Context& ctx, KrContextHandle handle, WalkRequest request,
                    KrIteratorHandle* iterator) override;
};

}  // namespace dircli
