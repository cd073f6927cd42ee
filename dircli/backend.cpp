// The backend of a context's tree, chosen by the tree's configuration, and the store's backend.
#include "dircli/backend.h"

#include "dircli/store_backend.h"

namespace dircli {

namespace {
thread_local uint64_t t_tree_calls = 0;
}  // namespace

Result<Backend*> BackendOf(Context& ctx) {
  ++t_tree_calls;
  KR_ASSIGN_OR_RETURN(const TreeConfig* conf, ctx.TreeConf());
  if (conf->is_ldap()) return &LdapBackend();
  return &StoreBackend();
}

uint64_t TreeCallsOnThisThread() { return t_tree_calls; }

Backend& StoreBackend() {
  static StoreBackendImpl backend;
  return backend;
}

Status Backend::AddOptionalFields(Context&, const char*, KrBufferHandle) {
  return Status::Error(KR_ERR_INVALID_REQUEST, "the layouts of this tree take no new fields here");
}

}  // namespace dircli
