// Durable writes on the embedded store: one-field modifies of random users of a 100,000-user unit, as an Update sends them.
//
// Per item the time is mostly the commit's one sync; the counts that do not depend on the
// disk come from outside tools on a fixed number of items (RIVIZ_BENCH_ITERATIONS), for
// instance strace -f -c -e trace=fdatasync,pwrite64 on runs of 1 and 10001 items.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/people_tree.h"
#include "dircli/include/kr_dircli.h"

namespace {

using riviz::bench::PeopleTree;

constexpr int kUsers = 100000;

const PeopleTree& Tree() {
  static const PeopleTree tree(kUsers);
  return tree;
}

using riviz::bench::FixedIterations;

using riviz::bench::OpenContext;

std::string UserName(std::mt19937& random) {
  char name[64];
  std::snprintf(name, sizeof name, "UniqueID=u%07d.%s", static_cast<int>(random() % kUsers),
                PeopleTree::kUnitDn);
  return name;
}

// What an entry's Update sends for one edited field: the field cleared, then its new value.
KrResult ModifyNumber(KrContextHandle c, KrBufferHandle request, const std::string& name,
                      const std::string& number) {
  KrDSInitBuffer(c, KR_OP_MODIFY_ENTRY, request);
  KrDSPutChange(c, request, KR_CHANGE_CLEAR_FIELD, "Telephone Number");
  KrDSPutChange(c, request, KR_CHANGE_ADD_VALUE, "Telephone Number");
  KrDSPutFieldValue(c, request, KR_SYN_TEL_NUMBER, number.c_str());
  return KrDSModifyEntry(c, name.c_str(), nullptr, 0, request);
}

// One modify per item on a context of its own, as the object model opens one per call; with
// lookup, after the entry's lookup by name, which is how a script reaches it (Item, then Update).
void RunModifies(benchmark::State& state, bool lookup, unsigned seed) {
  Tree().tree().Select();
  std::mt19937 random(seed);
  KrBufferHandle request = 0;
  KrDSAllocBuffer(4096, &request);
  int64_t i = 0;
  for (auto _ : state) {
    const std::string name = UserName(random);
    const std::string number = "+1 555 " + std::to_string(i++);
    KrContextHandle c = OpenContext();
    if (lookup) {
      KrEntryInfo info{};
      char found[KR_MAX_DN_BYTES];
      KrDSReadEntryInfo(c, name.c_str(), found, &info);
    }
    if (ModifyNumber(c, request, name, number) != KR_OK) {
      state.SkipWithError("modify failed");
      break;
    }
    KrDSFreeContext(c);
  }
  KrDSFreeBuffer(request);
  state.SetItemsProcessed(state.iterations());
}

void BM_DurableModifies(benchmark::State& state) { RunModifies(state, false, 7); }
BENCHMARK(BM_DurableModifies)->Apply(FixedIterations)->Unit(benchmark::kMicrosecond);

void BM_DurableModifiesAfterLookup(benchmark::State& state) { RunModifies(state, true, 11); }
BENCHMARK(BM_DurableModifiesAfterLookup)->Apply(FixedIterations)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
