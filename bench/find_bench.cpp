// Benchmarks of the keyed find through IDispatch over a container of 100,000 users: FindEntry with a key and a value, and FindNextEntry stepping on from it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/dispatch.h"
#include "automation/variant.h"
#include "bench/bench_tree.h"
#include "control/riviz_app.h"

namespace {

using riviz::Ref;
using riviz::Variant;

constexpr int kUsers = 100000;
constexpr const char* kBig = "KTR:\\\\ACME\\O=Acme\\OU=Big";
// The default index orders by base layout, then relative name.
constexpr const char* kIndex = "_BaseClass,_RDN";

// A tree with OU=Big.O=Acme holding kUsers users "CN=User<i>", and a control.
class FindTree {
 public:
  FindTree() {
    tree_.Unit("OU=Big", kUsers);
    riviz::RegisterModuleClasses();
    if (riviz::CreateObject("RiVizLib.RiVizCtrl.1", control_.Receive()) != riviz::S_OK) abort();
    find_entry_ = IdOf("FindEntry");
    find_next_ = IdOf("FindNextEntry");
  }
  ~FindTree() { control_.Reset(); }

  // FindEntry(kBig, kIndex, value) by dispatch id, as a host calls it once it has the id.
  bool FindEntry(const std::string& value) {
    std::vector<Variant> args;  // right to left
    args.emplace_back(value);
    args.emplace_back(kIndex);
    args.emplace_back(kBig);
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

  riviz::bench::BenchTree tree_;
  Ref<riviz::IDispatch> control_;
  riviz::DISPID find_entry_ = riviz::DISPID_UNKNOWN;
  riviz::DISPID find_next_ = riviz::DISPID_UNKNOWN;
};

FindTree& Tree() {
  static FindTree* tree = new FindTree();  // built once for every benchmark of the run
  return *tree;
}

// Values spread over the container, each typed down to in turn.
std::vector<std::string> Values() {
  std::vector<std::string> values;
  for (int i = 0; i < 64; ++i) values.push_back("User,CN=User" + std::to_string(i * 1543 % kUsers));
  return values;
}

// A keyed FindEntry: the walk over the container is made, typed down to the
// value and read there, and the entry object is made.
void BM_KeyedFindEntry(benchmark::State& state) {
  FindTree& tree = Tree();
  std::vector<std::string> values = Values();
  std::size_t next = 0;
  for (auto _ : state) {
    if (!tree.FindEntry(values[next++ % values.size()])) {
      state.SkipWithError("FindEntry failed");
      break;
    }
  }
}
BENCHMARK(BM_KeyedFindEntry)->Unit(benchmark::kMillisecond);

// FindNextEntry on the walk a keyed FindEntry made: one read and one entry object.
void BM_FindNextEntry(benchmark::State& state) {
  FindTree& tree = Tree();
  if (!tree.FindEntry("User")) state.SkipWithError("FindEntry failed");
  for (auto _ : state) {
    if (!tree.FindNextEntry()) {
      state.PauseTiming();
      bool restarted = tree.FindEntry("User");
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
