// Benchmark of the control's synchronous Search through IDispatch over a unit of 100,000 users, for a two-letter name prefix.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/connection_point.h"
#include "automation/dispatch.h"
#include "automation/object.h"
#include "automation/safe_array.h"
#include "automation/variant.h"
#include "bench/bench_tree.h"
#include "bench/people_tree.h"
#include "control/riviz_app.h"
#include "control/riviz_ctrl.h"

namespace {

using riviz::Ref;
using riviz::Variant;

// Word draws each letter from 26, so the prefix "Ab" is one of 676 and about 148 of the 100,000
// names are expected to match it.
constexpr int kUsers = 100000;

// A name of random letters, capitalised.
std::string Word(std::mt19937& rng, int letters) {
  std::string w;
  // Only index 0 takes the capital, so Word(rng, 5) gives one capital and four small letters and
  // uses five draws from the generator.
  for (int i = 0; i < letters; ++i) w += static_cast<char>((i ? 'a' : 'A') + rng() % 26);
  return w;
}

// Counts the elements of each SearchCompleted array it receives.
class CountingSink final : public riviz::Object<riviz::IDispatch> {
 public:
  // -1 stands for no event received and 0 for an event without elements, so the benchmark can
  // refuse both with a single comparison.
  std::int32_t last_count = -1;

  riviz::HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return riviz::S_OK;
  }
  riviz::HRESULT GetTypeInfo(std::uint32_t, riviz::LCID, riviz::ITypeInfo**) override {
    return riviz::DISP_E_BADINDEX;
  }
  riviz::HRESULT GetIDsOfNames(riviz::REFIID, const char* const*, std::uint32_t, riviz::LCID,
                               riviz::DISPID*) override {
    return riviz::DISP_E_UNKNOWNNAME;
  }
  riviz::HRESULT Invoke(riviz::DISPID id, riviz::REFIID, riviz::LCID, std::uint16_t,
                        riviz::DISPPARAMS* params, riviz::VARIANT*, riviz::EXCEPINFO*,
                        std::uint32_t*) override {
    // Other events are answered with S_OK and leave the count alone, because a sink gets all the
    // events of its interface, not just the one it measures.
    if (id != riviz::CRiVizCtrl::kSearchCompleted || params->cArgs != 1) return riviz::S_OK;
    const riviz::VARIANT& results = params->rgvarg[0];
    // Starting at -1 makes a result that is not an array of variants count as 0. For a zero-based
    // array an upper bound of 147 gives 148.
    std::int32_t upper = -1;
    if (results.vt == (riviz::VT_ARRAY | riviz::VT_VARIANT)) {
      riviz::SafeArrayGetUBound(results.parray, 1, &upper);
    }
    last_count = upper + 1;
    return riviz::S_OK;
  }

 private:
  ~CountingSink() override = default;
};

// OU=Big.O=Acme with kUsers users, each with its object classes, common name and surname,
// written straight into the store in one transaction; and a control with a sink on its events.
class SearchModelTree {
 public:
  SearchModelTree() { Fill(); }

  void Select() const { tree_.Select(); }

 private:
  void Fill() {
    namespace store = dircli::store;
    auto st = store::Store::Open(tree_.store());
    if (!st.ok() || !(*st)->Begin(true).ok()) abort();
    const store::Schema& schema = **(*st)->CurrentSchema();
    const store::LayoutDef* user = schema.Layout("User");
    std::int64_t oc = schema.Field("Object Class")->id;
    std::int64_t cn = schema.Field("CN")->id;
    std::int64_t sn = schema.Field("Surname")->id;
    auto root = (*st)->Root();
    auto org = (*st)->Child(root->id, "O=Acme");
    auto ou = (*st)->InsertEntry(org->id, "OU=Big", schema.Layout("Organizational Unit")->id, 0);
    std::vector<store::StoredValue> classes;
    // The User layout's whole ancestry becomes the values of Object Class. The list is the same
    // for every user, so it is built once outside the loop.
    for (const std::string& c : user->ancestry) classes.push_back({oc, c, 0});
    // The fixed seed gives the same names on each run, which keeps the number of matches, and so
    // the work measured, comparable between runs.
    std::mt19937 rng(42);
    for (int i = 0; i < kUsers; ++i) {
      // The index keeps names unique when the random letters repeat: user 17 might be "Qwert17",
      // stored under "CN=Qwert17".
      std::string name = Word(rng, 5) + std::to_string(i);
      auto id = (*st)->InsertEntry(*ou, "CN=" + name, user->id, 0);
      if (!id.ok() || !(*st)->ReplaceField(*id, oc, classes).ok() ||
          !(*st)->ReplaceField(*id, cn, {{cn, name, 0}}).ok() ||
          !(*st)->ReplaceField(*id, sn, {{sn, Word(rng, 7), 0}}).ok()) {
        abort();
      }
    }
    if (!(*st)->Commit().ok()) abort();
  }

  riviz::bench::BenchTree tree_;
};

// A control with a sink on its events, made once for the run.
class SearchControl {
 public:
  SearchControl() {
    riviz::RegisterModuleClasses();
    if (riviz::CreateObject(riviz::kRiVizCtrlProgId, control_.Receive()) != riviz::S_OK) abort();
    Ref<riviz::IConnectionPointContainer> container =
        riviz::QueryRef<riviz::IConnectionPointContainer>(control_.get());
    Ref<riviz::IConnectionPoint> point;
    if (!container ||
        container->FindConnectionPoint(riviz::kIID_DRiVizEvents, point.Receive()) != riviz::S_OK ||
        point->Advise(sink_->identity(), &cookie_) != riviz::S_OK) {
      abort();
    }
  }

  riviz::IDispatch* control() const { return control_.get(); }
  CountingSink& sink() const { return *sink_; }

 private:
  Ref<riviz::IDispatch> control_;
  // Made by the member initialiser, so the sink already exists when the constructor body passes it
  // to Advise.
  Ref<CountingSink> sink_ = riviz::MakeRef<CountingSink>();
  std::uint32_t cookie_ = 0;
};

SearchControl& Control() {
  static SearchControl* control = new SearchControl();
  return *control;
}

// Search(pattern, "User", SEARCH_SUBTREE, start, SEARCH_SYNCHRONOUS) by dispatch id, as a host
// calls it once it has looked the name up; the event is raised before Invoke returns.
void SyncSearch(benchmark::State& state, const char* pattern, const char* start) {
  SearchControl& tree = Control();
  const char* name = "Search";
  riviz::DISPID id = riviz::DISPID_UNKNOWN;
  if (tree.control()->GetIDsOfNames(riviz::IID_NULL, &name, 1, riviz::LOCALE_USER_DEFAULT, &id) !=
      riviz::S_OK) {
    abort();
  }
  // Arguments right to left.
  Variant args[] = {Variant(false), Variant(start), Variant(std::int32_t{2}), Variant("User"),
                    Variant(pattern)};
  std::vector<riviz::VARIANT> raw;
  for (Variant& a : args) raw.push_back(a.get());
  riviz::DISPPARAMS params{raw.data(), nullptr, static_cast<std::uint32_t>(raw.size()), 0};
  for (auto _ : state) {
    tree.sink().last_count = -1;
    riviz::HRESULT hr =
        tree.control()->Invoke(id, riviz::IID_NULL, riviz::LOCALE_USER_DEFAULT,
                               riviz::DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    if (hr != riviz::S_OK || tree.sink().last_count <= 0) {
      state.SkipWithError("the search failed or found nobody");
      break;
    }
  }
  state.counters["found"] = tree.sink().last_count;
  // Seconds per entry found, over the whole search and its event.
  state.counters["per_hit"] =
      benchmark::Counter(tree.sink().last_count, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Search("Ab*") over the users named by CN.
void BM_SyncSearchTwoLetterPrefix(benchmark::State& state) {
  static SearchModelTree* tree = new SearchModelTree();  // built once for the run
  tree->Select();
  SyncSearch(state, "Ab*", "KTR:\\\\ACME\\O=Acme");
}
BENCHMARK(BM_SyncSearchTwoLetterPrefix)->Unit(benchmark::kMillisecond);

// 100,000 users named by UniqueID, searched from the root as a host would: the patterns find
// about 4,300, 14,400 and every user.
void BM_PeopleSyncSearch(benchmark::State& state) {
  static riviz::bench::PeopleTree* people = new riviz::bench::PeopleTree(kUsers);
  people->tree().Select();
  const char* const patterns[] = {"Ma*", "J*", "*"};
  state.SetLabel(patterns[state.range(0)]);
  SyncSearch(state, patterns[state.range(0)], "KTR:\\\\ACME\\[Root]");
}
BENCHMARK(BM_PeopleSyncSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
