// The per-thread pool of store connections, one per tree store file, with the login verdict kept beside each.
//
// Each thread gets its own connections (and so its own prepared statements); they close when
// the thread ends. Nothing here is shared between threads.
#pragma once

#include <memory>
#include <string>

#include "dircli/client_config.h"
#include "dircli/status.h"
#include "dircli/store/store.h"

namespace dircli::store {

// Who a connection acts for, as its login established.
struct Identity {
  bool anonymous = true;
  bool supervisor = false;
  int64_t entry = 0;
  std::string dn;
};

struct PooledStore {
  std::unique_ptr<Store> store;
  // The login verdict holds for the configuration it was reached under: a wrong password is
  // remembered too, so retries do not each pay (or probe) the slow hash.
  std::shared_ptr<const ClientConfig> verdict_config;
  Status verdict;
  Identity who;
};

// The calling thread's connection to the store file at path, opened on first use.
Result<PooledStore*> PooledStoreFor(const std::string& path);

// Closes the calling thread's connection to path (after the file was replaced or removed).
void DropPooledStore(const std::string& path);

}  // namespace dircli::store
