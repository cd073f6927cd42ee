// Benchmarks of the directory client over the embedded store: context cost, reads, listings, durable adds.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dircli/client_config.h"
#include "dircli/include/kr_dircli.h"
#include "dircli/password_hash.h"
#include "dircli/store/store.h"
#include "dircli/store/tree_init.h"

namespace {

// One tree in a private folder, configured for the client and logged in as its administrator.
class BenchTree {
 public:
  BenchTree() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/riviz-bench-XXXXXX";
    dir_ = mkdtemp(pattern.data());
    store_ = dir_ + "/acme.ktr";
    std::string error;
    dircli::store::TreeInitOptions options{store_, "ACME", "O=Acme", dircli::HashPassword("secret")};
    if (dircli::store::InitializeTree(options, &error) != 0) abort();
    std::ofstream(dir_ + "/admin.pw") << "secret\n";
    chmod((dir_ + "/admin.pw").c_str(), 0600);
    dircli::ClientConfig config;
    config.default_tree = "ACME";
    config.trees.push_back({"ACME", store_, "CN=Admin.O=Acme", dir_ + "/admin.pw"});
    if (!dircli::SaveClientConfig(dir_ + "/client.conf", config, &error)) abort();
    setenv("KTR_CLIENT_CONFIG", (dir_ + "/client.conf").c_str(), 1);
  }
  ~BenchTree() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Adds n users under a new unit straight into the store, in one transaction.
  void Unit(const std::string& unit, int n) {
    auto st = dircli::store::Store::Open(store_);
    if (!st.ok() || !(*st)->Begin(true).ok()) abort();
    auto schema = (*st)->CurrentSchema();
    auto root = (*st)->Root();
    auto org = (*st)->Child(root->id, "O=Acme");
    auto ou = (*st)->InsertEntry(org->id, unit, (*schema)->Layout("Organizational Unit")->id, 0);
    for (int i = 0; i < n; ++i) {
      if (!(*st)->InsertEntry(*ou, "CN=User" + std::to_string(i), (*schema)->Layout("User")->id, 0).ok()) abort();
    }
    if (!(*st)->Commit().ok()) abort();
  }

 private:
  std::string dir_, store_;
};

KrContextHandle OpenContext() {
  KrContextHandle c = 0;
  KrDSCreateContext(&c);
  KrDSSetContextValue(c, KR_CTX_TREE, "ACME");
  KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "[Root]");
  return c;
}

void BM_ContextOpenReadInfoFree(benchmark::State& state) {
  BenchTree tree;
  KrContextHandle warm = OpenContext();  // logs in once; the verdict stays with the pooled connection
  KrDSReadEntryInfo(warm, "CN=Admin.O=Acme", nullptr, nullptr);
  KrDSFreeContext(warm);
  for (auto _ : state) {
    KrContextHandle c = OpenContext();
    KrEntryInfo info;
    char name[KR_MAX_DN_BYTES];
    if (KrDSReadEntryInfo(c, "CN=Admin.O=Acme", name, &info) != KR_OK) state.SkipWithError("read failed");
    KrDSFreeContext(c);
  }
}
BENCHMARK(BM_ContextOpenReadInfoFree);

void BM_ReadEntryOneNamedField(benchmark::State& state) {
  BenchTree tree;
  KrContextHandle c = OpenContext();
  KrBufferHandle request = 0, result = 0;
  KrDSAllocBuffer(4096, &request);
  KrDSAllocBuffer(4096, &result);
  for (auto _ : state) {
    KrDSInitBuffer(c, KR_OP_READ, request);
    KrDSPutFieldName(c, request, "Surname");
    int32_t iteration = -1;
    if (KrDSReadEntry(c, "CN=Admin.O=Acme", KR_INFO_NAMES_VALUES, 0, request, &iteration, result) != KR_OK) {
      state.SkipWithError("read failed");
    }
    char field[KR_MAX_SCHEMA_NAME_BYTES];
    uint32_t count = 0, values = 0, syntax = 0, size = 0;
    KrDSGetFieldCount(c, result, &count);
    KrDSGetFieldName(c, result, field, &values, &syntax);
    KrDSComputeValueSize(c, result, syntax, &size);
    char value[256];
    KrDSGetFieldValue(c, result, syntax, value);
    benchmark::DoNotOptimize(value);
  }
  KrDSFreeBuffer(request);
  KrDSFreeBuffer(result);
  KrDSFreeContext(c);
}
BENCHMARK(BM_ReadEntryOneNamedField);

// Lists every child of a unit of state.range(0) users through 4096-byte buffers.
void BM_ListChildren(benchmark::State& state) {
  BenchTree tree;
  const int n = static_cast<int>(state.range(0));
  tree.Unit("OU=Big", n);
  KrContextHandle c = OpenContext();
  KrBufferHandle result = 0;
  KrDSAllocBuffer(4096, &result);
  for (auto _ : state) {
    int32_t iteration = -1;
    int64_t seen = 0;
    do {
      if (KrDSListChildren(c, "OU=Big.O=Acme", &iteration, result) != KR_OK) state.SkipWithError("list failed");
      uint32_t count = 0;
      KrDSGetEntryCount(c, result, &count);
      for (uint32_t i = 0; i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        KrEntryInfo info;
        KrDSGetEntryName(c, result, name, nullptr, &info);
      }
      seen += count;
    } while (iteration != -1);
    if (seen != n) state.SkipWithError("listing lost or repeated children");
  }
  state.counters["per_child"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
  KrDSFreeBuffer(result);
  KrDSFreeContext(c);
}
BENCHMARK(BM_ListChildren)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 10,000 adds, each its own durable operation.
void BM_TenThousandDurableAdds(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<BenchTree>();
    KrContextHandle c = OpenContext();
    KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr);  // log in outside the timing
    KrBufferHandle request = 0;
    KrDSAllocBuffer(4096, &request);
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      KrDSInitBuffer(c, KR_OP_ADD_ENTRY, request);
      KrDSPutFieldName(c, request, "Object Class");
      KrDSPutFieldValue(c, request, KR_SYN_CLASS_NAME, "User");
      KrDSPutFieldName(c, request, "Surname");
      KrDSPutFieldValue(c, request, KR_SYN_CI_STRING, "Doe");
      std::string name = "CN=User" + std::to_string(i) + ".O=Acme";
      if (KrDSAddEntry(c, name.c_str(), nullptr, 0, request) != KR_OK) state.SkipWithError("add failed");
    }
    state.PauseTiming();
    KrDSFreeBuffer(request);
    KrDSFreeContext(c);
    tree.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TenThousandDurableAdds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
