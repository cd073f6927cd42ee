// Per-thread store connections, keyed by store file path.
#include "dircli/store/connection_pool.h"

#include <unordered_map>

namespace dircli::store {

namespace {
std::unordered_map<std::string, std::unique_ptr<PooledStore>>& ThreadPool() {
  thread_local std::unordered_map<std::string, std::unique_ptr<PooledStore>> pool;
  return pool;
}
}  // namespace

// The returned pointer outlives later opens, because a rehash moves the owning unique_ptr and not
// the PooledStore. A failed open returns before anything is inserted, so the next call tries
// again.
Result<PooledStore*> PooledStoreFor(const std::string& path) {
  auto& pool = ThreadPool();
  auto it = pool.find(path);
  if (it != pool.end()) return it->second.get();
  KR_ASSIGN_OR_RETURN(auto store, Store::Open(path));
  auto pooled = std::make_unique<PooledStore>();
  pooled->store = std::move(store);
  PooledStore* raw = pooled.get();
  pool.emplace(path, std::move(pooled));
  return raw;
}

// Pointers handed out earlier for this path dangle afterwards.
void DropPooledStore(const std::string& path) { ThreadPool().erase(path); }

}  // namespace dircli::store
