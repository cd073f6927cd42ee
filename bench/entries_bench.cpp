// Benchmarks of the entries collection through IDispatch: Count with Item(i).ShortName for every i, and a for-each, over 100,000 entries.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "automation/class_registry.h"
#include "automation/dispatch.h"
#include "automation/enum_variant.h"
#include "automation/variant.h"
#include "bench/bench_tree.h"
#include "control/riviz_app.h"

namespace {

using riviz::Ref;
using riviz::Variant;

constexpr int kEntries = 100000;

// A tree with OU=Big.O=Acme holding kEntries users, and a control on OU=Big.
class BigTree {
 public:
  BigTree() {
    tree_.Unit("OU=Big", kEntries);

    riviz::RegisterModuleClasses();
    if (riviz::CreateObject("RiVizLib.RiVizCtrl.1", control_.Receive()) != riviz::S_OK) abort();
    Variant full("KTR:\\\\ACME\\O=Acme\\OU=Big");
    Invoke(control_.get(), "FullName", riviz::DISPATCH_PROPERTYPUT, &full);
    Variant entries = Invoke(control_.get(), "Entries", riviz::DISPATCH_PROPERTYGET);
    if (entries.vt() != riviz::VT_DISPATCH) abort();
    entries_ = Ref<riviz::IDispatch>(entries.get().pdispVal);
  }
  ~BigTree() {
    entries_.Reset();
    control_.Reset();
  }

  riviz::IDispatch* entries() const { return entries_.get(); }

  static riviz::DISPID IdOf(riviz::IDispatch* target, const char* name) {
    riviz::DISPID id = riviz::DISPID_UNKNOWN;
    if (target->GetIDsOfNames(riviz::IID_NULL, &name, 1, riviz::LOCALE_USER_DEFAULT, &id) !=
        riviz::S_OK) {
      abort();
    }
    return id;
  }
  // A call by dispatch id, as a host makes it once it has looked the name up.
  static Variant Call(riviz::IDispatch* target, riviz::DISPID id, std::uint16_t flags,
                      Variant* arg = nullptr) {
    riviz::DISPID put = riviz::DISPID_PROPERTYPUT;
    bool is_put = flags == riviz::DISPATCH_PROPERTYPUT;
    riviz::DISPPARAMS params{arg ? arg->ptr() : nullptr, is_put ? &put : nullptr, arg ? 1u : 0u,
                             is_put ? 1u : 0u};
    Variant result;
    if (riviz::FAILED(target->Invoke(id, riviz::IID_NULL, riviz::LOCALE_USER_DEFAULT, flags,
                                     &params, result.ptr(), nullptr, nullptr))) {
      abort();
    }
    return result;
  }
  static Variant Invoke(riviz::IDispatch* target, const char* name, std::uint16_t flags,
                        Variant* arg = nullptr) {
    return Call(target, IdOf(target, name), flags, arg);
  }

 private:
  riviz::bench::BenchTree tree_;
  Ref<riviz::IDispatch> control_;
  Ref<riviz::IDispatch> entries_;
};

BigTree& Tree() {
  static BigTree tree;
  return tree;
}

// Each iteration lists the container again (Refresh), then reads Count and
// Item(i).ShortName for every position.
void BM_CountAndItemShortName(benchmark::State& state) {
  riviz::IDispatch* entries = Tree().entries();
  riviz::DISPID refresh = BigTree::IdOf(entries, "Refresh");
  riviz::DISPID count_id = BigTree::IdOf(entries, "Count");
  riviz::DISPID item_id = BigTree::IdOf(entries, "Item");
  riviz::DISPID short_name = riviz::DISPID_UNKNOWN;
  for (auto _ : state) {
    BigTree::Call(entries, refresh, riviz::DISPATCH_METHOD);
    std::int32_t count = BigTree::Call(entries, count_id, riviz::DISPATCH_PROPERTYGET).get().lVal;
    if (count != kEntries) state.SkipWithError("wrong count");
    std::size_t bytes = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      Variant index(i);
      Variant item = BigTree::Call(entries, item_id, riviz::DISPATCH_PROPERTYGET, &index);
      riviz::IDispatch* entry = item.get().pdispVal;
      if (short_name == riviz::DISPID_UNKNOWN) short_name = BigTree::IdOf(entry, "ShortName");
      bytes += BigTree::Call(entry, short_name, riviz::DISPATCH_PROPERTYGET).bstr_view().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(kEntries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CountAndItemShortName)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A for-each: _NewEnum (a fresh listing), then Next one entry at a time until S_FALSE,
// reading each entry's ShortName.
void BM_ForEach(benchmark::State& state) {
  riviz::IDispatch* entries = Tree().entries();
  riviz::DISPID new_enum = riviz::DISPID_NEWENUM;
  riviz::DISPID short_name = riviz::DISPID_UNKNOWN;
  for (auto _ : state) {
    Variant made = BigTree::Call(entries, new_enum, riviz::DISPATCH_PROPERTYGET);
    Ref<riviz::IEnumVARIANT> e = riviz::QueryRef<riviz::IEnumVARIANT>(made.get().punkVal);
    int seen = 0;
    std::size_t bytes = 0;
    for (;;) {
      riviz::VARIANT raw;
      std::uint32_t fetched = 0;
      if (e->Next(1, &raw, &fetched) != riviz::S_OK) break;
      Variant item = Variant::Adopt(raw);
      riviz::IDispatch* entry = item.get().pdispVal;
      if (short_name == riviz::DISPID_UNKNOWN) short_name = BigTree::IdOf(entry, "ShortName");
      bytes += BigTree::Call(entry, short_name, riviz::DISPATCH_PROPERTYGET).bstr_view().size();
      ++seen;
    }
    if (seen != kEntries) state.SkipWithError("wrong number of entries");
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(kEntries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ForEach)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
