// Benchmarks of ordered walks over a container of 100,000 users named by UniqueID: the client's walks by Surname (fresh and repeated positioning, steps, count) and the keyed find through IDispatch.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/dispatch.h"
#include "automation/variant.h"
#include "bench/people_tree.h"
#include "control/riviz_app.h"
#include "dircli/include/kr_dircli.h"

namespace {

using riviz::Ref;
using riviz::Variant;

constexpr int kUsers = 100000;
constexpr const char* kPeople = "KTR:\\\\ACME\\O=Acme\\OU=People";
constexpr const char* kPeopleDn = riviz::bench::PeopleTree::kUnitDn;
// The default index orders by base layout, then relative name.
constexpr const char* kDefaultIndex = "_BaseClass,_RDN";
constexpr const char* kSurname = "Surname";

// The people tree, and a control.
class FindTree {
 public:
  FindTree() : people_(kUsers) {
    riviz::RegisterModuleClasses();
    if (riviz::CreateObject("RiVizLib.RiVizCtrl.1", control_.Receive()) != riviz::S_OK) abort();
    find_entry_ = IdOf("FindEntry");
    find_next_ = IdOf("FindNextEntry");
  }
  ~FindTree() { control_.Reset(); }

  // FindEntry(kPeople, index, value) by dispatch id, as a host calls it once it has the id.
  bool FindEntry(const char* index, const std::string& value) {
    std::vector<Variant> args;  // right to left
    args.emplace_back(value);
    args.emplace_back(index);
    args.emplace_back(kPeople);
    return Call(find_entry_, &args);
  }
  bool FindNextEntry() { return Call(find_next_, nullptr); }

 private:
  riviz::DISPID IdOf(const char* name) {
    riviz::DISPID id = riviz::DISPID_UNKNOWN;
    if (control_->GetIDsOfNames(riviz::IID_NULL, &name, 1, riviz::LOCALE_USER_DEFAULT, &id) !=
        riviz::S_OK) {
      abort();
    }
    return id;
  }
  // True when the call gave an entry object.
  bool Call(riviz::DISPID id, std::vector<Variant>* args) {
    riviz::DISPPARAMS params{args ? args->front().ptr() : nullptr, nullptr,
                             args ? static_cast<std::uint32_t>(args->size()) : 0u, 0};
    Variant result;
    riviz::EXCEPINFO excep{};
    riviz::HRESULT hr =
        control_->Invoke(id, riviz::IID_NULL, riviz::LOCALE_USER_DEFAULT, riviz::DISPATCH_METHOD,
                         &params, result.ptr(), &excep, nullptr);
    riviz::ClearExcepInfo(&excep);
    return hr == riviz::S_OK && result.vt() == riviz::VT_DISPATCH;
  }

  riviz::bench::PeopleTree people_;
  Ref<riviz::IDispatch> control_;
  riviz::DISPID find_entry_ = riviz::DISPID_UNKNOWN;
  riviz::DISPID find_next_ = riviz::DISPID_UNKNOWN;
};

FindTree& Tree() {
  static FindTree* tree = new FindTree();  // built once for every benchmark of the run
  return *tree;
}

// Type-down values spread over the surnames, each typed down to in turn.
std::vector<std::string> Surnames() {
  return {"M", "Smith", "Ga", "Wilsonford", "Mc", "Ro", "B", "Van", "Thompsonley", "K"};
}

// Values of the default index spread over the container.
std::vector<std::string> Places() {
  std::vector<std::string> values;
  for (int i = 0; i < 64; ++i) {
    char uid[16];
    std::snprintf(uid, sizeof uid, "u%07d", i * 1543 % kUsers);
    values.push_back(std::string("User,UniqueID=") + uid);
  }
  return values;
}

// The client's side: a context on the tree and walks by Surname over every child of the unit.
class Walks {
 public:
  Walks() {
    Tree();
    if (KrDSCreateContext(&ctx_) != KR_OK || KrDSSetContextValue(ctx_, KR_CTX_TREE, "ACME") ||
        KrDSSetContextValue(ctx_, KR_CTX_NAME_CONTEXT, "[Root]") ||
        KrDSAllocBuffer(4096, &out_) != KR_OK) {
      abort();
    }
  }
  KrIteratorHandle Make() const {
    KrIteratorHandle it = 0;
    if (KrDSItrCreateSearch(ctx_, kPeopleDn, KR_SCOPE_SUBORDINATES, 0, 0, 0, 0, 0, 0, kSurname,
                            kSurname, KR_ITR_FORWARD | KR_ITR_BACKWARD, 0, &it) != KR_OK) {
      return 0;
    }
    return it;
  }
  // One read of one entry; false when it failed or gave none.
  bool Read(KrIteratorHandle it, int direction) const {
    int32_t iteration = -1;
    KrResult r = direction > 0   ? KrDSItrGetNext(it, 1, &iteration, out_)
                 : direction < 0 ? KrDSItrGetPrev(it, 1, &iteration, out_)
                                 : KrDSItrGetCurrent(it, &iteration, out_);
    uint32_t count = 0;
    return r == KR_OK && KrDSGetEntryCount(ctx_, out_, &count) == KR_OK && count == 1;
  }

 private:
  KrContextHandle ctx_ = 0;
  KrBufferHandle out_ = 0;
};

Walks& TheWalks() {
  static Walks* walks = new Walks();
  return *walks;
}

// A new walk by Surname, typed down to a value and read there: a keyed find's client calls.
// Another value each time, or (same_value) the same one again on the unchanged tree.
void WalkFreshTypeDown(benchmark::State& state, bool same_value) {
  Walks& walks = TheWalks();
  std::vector<std::string> values = Surnames();
  std::size_t next = 0;
  for (auto _ : state) {
    KrIteratorHandle it = walks.Make();
    const std::string& value = values[same_value ? 0 : next++ % values.size()];
    bool ok = it &&
              KrDSItrTypeDown(it, kSurname, value.c_str(), KR_TYPEDOWN_AT_OR_AFTER, 0) == KR_OK &&
              walks.Read(it, 0);
    if (it) KrDSItrDestroy(it);
    if (!ok) {
      state.SkipWithError("the walk failed");
      break;
    }
  }
}
void BM_WalkFreshTypeDown(benchmark::State& state) { WalkFreshTypeDown(state, false); }
void BM_WalkFreshTypeDownSameValue(benchmark::State& state) { WalkFreshTypeDown(state, true); }
BENCHMARK(BM_WalkFreshTypeDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkFreshTypeDownSameValue)->Unit(benchmark::kMicrosecond);

// The same walk typed down again and read there, the tree unchanged.
void BM_WalkTypeDownAgain(benchmark::State& state) {
  Walks& walks = TheWalks();
  KrIteratorHandle it = walks.Make();
  for (auto _ : state) {
    if (!it || KrDSItrTypeDown(it, kSurname, "M", KR_TYPEDOWN_AT_OR_AFTER, 0) != KR_OK ||
        !walks.Read(it, 0)) {
      state.SkipWithError("the walk failed");
      break;
    }
  }
  if (it) KrDSItrDestroy(it);
}
BENCHMARK(BM_WalkTypeDownAgain)->Unit(benchmark::kMicrosecond);

// One step of a walk by Surname: next, previous (both from "M" on, typed down again at each
// end) and the current entry.
void WalkSteps(benchmark::State& state, int direction) {
  Walks& walks = TheWalks();
  KrIteratorHandle it = walks.Make();
  if (!it || KrDSItrTypeDown(it, kSurname, "M", KR_TYPEDOWN_AT_OR_AFTER, 0) != KR_OK) {
    state.SkipWithError("the walk failed");
  }
  for (auto _ : state) {
    if (!walks.Read(it, direction)) {
      state.PauseTiming();
      bool again = KrDSItrTypeDown(it, kSurname, "M", KR_TYPEDOWN_AT_OR_AFTER, 0) == KR_OK;
      state.ResumeTiming();
      if (!again) {
        state.SkipWithError("the walk failed");
        break;
      }
    }
  }
  KrDSItrDestroy(it);
}
void BM_WalkNext(benchmark::State& state) { WalkSteps(state, 1); }
void BM_WalkPrev(benchmark::State& state) { WalkSteps(state, -1); }
void BM_WalkCurrent(benchmark::State& state) { WalkSteps(state, 0); }
BENCHMARK(BM_WalkNext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkPrev)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkCurrent)->Unit(benchmark::kMicrosecond);

// A new walk by Surname and its count.
void BM_WalkCount(benchmark::State& state) {
  Walks& walks = TheWalks();
  for (auto _ : state) {
    KrIteratorHandle it = walks.Make();
    uint32_t count = 0;
    bool ok = it && KrDSItrCount(it, &count) == KR_OK && count == kUsers;
    if (it) KrDSItrDestroy(it);
    if (!ok) {
      state.SkipWithError("the count failed");
      break;
    }
  }
}
BENCHMARK(BM_WalkCount)->Unit(benchmark::kMicrosecond);

// A keyed FindEntry by the default index: the walk over the container is made, typed down
// to the value and read there, and the entry object is made.
void BM_KeyedFindEntry(benchmark::State& state) {
  FindTree& tree = Tree();
  std::vector<std::string> values = Places();
  std::size_t next = 0;
  for (auto _ : state) {
    if (!tree.FindEntry(kDefaultIndex, values[next++ % values.size()])) {
      state.SkipWithError("FindEntry failed");
      break;
    }
  }
}
BENCHMARK(BM_KeyedFindEntry)->Unit(benchmark::kMicrosecond);

// FindEntry by Surname and 19 FindNextEntry: twenty entries from a value.
void BM_FindBySurnameAndNext19(benchmark::State& state) {
  FindTree& tree = Tree();
  std::vector<std::string> values = Surnames();
  std::size_t next = 0;
  for (auto _ : state) {
    bool ok = tree.FindEntry(kSurname, values[next++ % values.size()]);
    for (int i = 0; ok && i < 19; ++i) ok = tree.FindNextEntry();
    if (!ok) {
      state.SkipWithError("the find failed");
      break;
    }
  }
}
BENCHMARK(BM_FindBySurnameAndNext19)->Unit(benchmark::kMicrosecond);

// FindNextEntry on the walk a keyed FindEntry made: one read and one entry object.
void BM_FindNextEntry(benchmark::State& state) {
  FindTree& tree = Tree();
  if (!tree.FindEntry(kSurname, "M")) state.SkipWithError("FindEntry failed");
  for (auto _ : state) {
    if (!tree.FindNextEntry()) {
      state.PauseTiming();
      bool restarted = tree.FindEntry(kSurname, "M");
      state.ResumeTiming();
      if (!restarted) {
        state.SkipWithError("FindEntry failed");
        break;
      }
    }
  }
}
BENCHMARK(BM_FindNextEntry)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
