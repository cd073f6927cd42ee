// BenchTree: a tree "ACME" (O=Acme, its administrator) in a private folder, configured for the client, for benchmarks.
//
// The folder and everything in it go when the object does. KTR_CLIENT_CONFIG points at the
// folder's configuration while it lives. Setup aborts on failure: a benchmark cannot run
// without its tree.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dircli/admin.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/store/store.h"

namespace riviz::bench {

class BenchTree {
 public:
  BenchTree() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/riviz-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    dir_ = pattern;
    store_ = dir_ + "/acme.ktr";
    std::string error;
    const dircli::admin::NewTree tree{"ACME", store_, "O=Acme", dir_ + "/admin.pw"};
    if (dircli::admin::CreateTree(tree, dircli::admin::HashPassword("secret"), &error) != 0)
      abort();
    std::ofstream(dir_ + "/admin.pw") << "secret\n";
    chmod((dir_ + "/admin.pw").c_str(), 0600);
    dircli::admin::ClientConfig config;
    config.default_tree = "ACME";
    config.trees.push_back({"ACME", store_, "CN=Admin.O=Acme", dir_ + "/admin.pw"});
    if (!dircli::admin::SaveClientConfig(dir_ + "/client.conf", config, &error)) abort();
    setenv("KTR_CLIENT_CONFIG", (dir_ + "/client.conf").c_str(), 1);
  }
  BenchTree(const BenchTree&) = delete;
  BenchTree& operator=(const BenchTree&) = delete;
  ~BenchTree() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::string& dir() const { return dir_; }
  // Points KTR_CLIENT_CONFIG at this tree again, for a run that holds more than one.
  void Select() const { setenv("KTR_CLIENT_CONFIG", (dir_ + "/client.conf").c_str(), 1); }
  const std::string& store() const { return store_; }

  // Adds n users "CN=User<i>" under a new unit below O=Acme straight into the store, in one
  // transaction: the setup is not what is measured. It drives the store's own code, so a
  // benchmark that calls it links dircli_core.
  void Unit(const std::string& unit, int n) const {
    auto st = dircli::store::Store::Open(store_);
    if (!st.ok() || !(*st)->Begin(true).ok()) abort();
    auto schema = (*st)->CurrentSchema();
    auto root = (*st)->Root();
    auto org = (*st)->Child(root->id, "O=Acme");
    auto ou = (*st)->InsertEntry(org->id, unit, (*schema)->Layout("Organizational Unit")->id, 0);
    std::int64_t user = (*schema)->Layout("User")->id;
    for (int i = 0; i < n; ++i) {
      if (!(*st)->InsertEntry(*ou, "CN=User" + std::to_string(i), user, 0).ok()) abort();
    }
    if (!(*st)->Commit().ok()) abort();
  }

 private:
  std::string dir_, store_;
};

// A client context on the tree "ACME", named from its root; the caller frees it.
inline KrContextHandle OpenContext() {
  KrContextHandle c = 0;
  KrDSCreateContext(&c);
  KrDSSetContextValue(c, KR_CTX_TREE, "ACME");
  KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "[Root]");
  return c;
}

// A fixed number of iterations from RIVIZ_BENCH_ITERATIONS, so that counts taken from outside
// (strace, callgrind) on two runs can be subtracted per item.
inline void FixedIterations(benchmark::internal::Benchmark* b) {
  if (const char* n = getenv("RIVIZ_BENCH_ITERATIONS")) b->Iterations(std::atoll(n));
}

}  // namespace riviz::bench
