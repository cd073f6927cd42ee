// Benchmarks of the directory client over the embedded store: context cost, reads, listings, durable adds.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tree.h"
#include "dircli/include/kr_dircli.h"

namespace {

using riviz::bench::BenchTree;

KrContextHandle OpenContext() {
  KrContextHandle c = 0;
  KrDSCreateContext(&c);
  KrDSSetContextValue(c, KR_CTX_TREE, "ACME");
  KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "[Root]");
  return c;
}

void BM_ContextOpenReadInfoFree(benchmark::State& state) {
  BenchTree tree;
  KrContextHandle warm =
      OpenContext();  // logs in once; the verdict stays with the pooled connection
  KrDSReadEntryInfo(warm, "CN=Admin.O=Acme", nullptr, nullptr);
  KrDSFreeContext(warm);
  for (auto _ : state) {
    KrContextHandle c = OpenContext();
    KrEntryInfo info;
    char name[KR_MAX_DN_BYTES];
    if (KrDSReadEntryInfo(c, "CN=Admin.O=Acme", name, &info) != KR_OK)
      state.SkipWithError("read failed");
    KrDSFreeContext(c);
  }
}
BENCHMARK(BM_ContextOpenReadInfoFree);

// The same with a different name each time, so no answer is given again: the cost of the
// read transaction itself.
void BM_ContextOpenReadInfoFreeEachNameOnce(benchmark::State& state) {
  BenchTree tree;
  constexpr int kUsers = 20000;
  tree.Unit("OU=Many", kUsers);
  KrContextHandle warm = OpenContext();
  KrDSReadEntryInfo(warm, "O=Acme", nullptr, nullptr);
  KrDSFreeContext(warm);
  std::vector<std::string> names;
  for (int i = 0; i < kUsers; ++i)
    names.push_back("CN=User" + std::to_string(i) + ".OU=Many.O=Acme");
  size_t next = 0;
  for (auto _ : state) {
    KrContextHandle c = OpenContext();
    KrEntryInfo info;
    char name[KR_MAX_DN_BYTES];
    if (KrDSReadEntryInfo(c, names[next].c_str(), name, &info) != KR_OK)
      state.SkipWithError("read failed");
    KrDSFreeContext(c);
    next = (next + 1) % names.size();
  }
}
BENCHMARK(BM_ContextOpenReadInfoFreeEachNameOnce);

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
    if (KrDSReadEntry(c, "CN=Admin.O=Acme", KR_INFO_NAMES_VALUES, 0, request, &iteration, result) !=
        KR_OK) {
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
      if (KrDSListChildren(c, "OU=Big.O=Acme", &iteration, result) != KR_OK)
        state.SkipWithError("list failed");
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
      if (KrDSAddEntry(c, name.c_str(), nullptr, 0, request) != KR_OK)
        state.SkipWithError("add failed");
    }
    state.PauseTiming();
    KrDSFreeBuffer(request);
    KrDSFreeContext(c);
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["per_add"] = benchmark::Counter(
      10000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TenThousandDurableAdds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
