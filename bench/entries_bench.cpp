// Benchmarks of the entries collection through IDispatch: Count with Item(i).ShortName for every i, a for-each, and Item(name) with GetFieldValue on random users, over 100,000 entries.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/dispatch.h"
#include "automation/enum_variant.h"
#include "automation/variant.h"
#include "bench/bench_tree.h"
#include "bench/people_tree.h"
#include "control/riviz_app.h"

namespace {

using riviz::Ref;
using riviz::Variant;

// Drives the entries collection as a script host would, one IDispatch call at a time. Both
// benchmarks share the single BigTree that Tree() builds on first use, so the 100,000 users are
// written once. Its constructor fills the store, points a control at the unit and keeps the
// control's Entries object, in that order. The loops then work by dispatch id through Call, which
// aborts on failure, and check on each pass that they met kEntries entries.
constexpr int kEntries = 100000;

// A tree with OU=Big.O=Acme holding kEntries users, and a control on OU=Big.
class BigTree {
 public:
  BigTree() {
    tree_.Unit("OU=Big", kEntries);
    entries_ = ControlOn("KTR:\\\\ACME\\O=Acme\\OU=Big", &control_);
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
  // A new control on the container full_name (kept in *control), and its Entries.
  static Ref<riviz::IDispatch> ControlOn(const char* full_name, Ref<riviz::IDispatch>* control) {
    riviz::RegisterModuleClasses();
    if (riviz::CreateObject("RiVizLib.RiVizCtrl.1", control->Receive()) != riviz::S_OK) abort();
    Variant full(full_name);
    Invoke(control->get(), "FullName", riviz::DISPATCH_PROPERTYPUT, &full);
    Variant entries = Invoke(control->get(), "Entries", riviz::DISPATCH_PROPERTYGET);
    if (entries.vt() != riviz::VT_DISPATCH) abort();
    return Ref<riviz::IDispatch>(entries.get().pdispVal);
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

// 100,000 users "UniqueID=u0000000"... under OU=People, a control on that unit, and the users
// in a random order that is drawn again when it runs out (never the same user twice running).
class People {
 public:
  static constexpr int kUsers = 100000;

  People() : tree_(kUsers), order_(kUsers) {
    entries_ = BigTree::ControlOn("KTR:\\\\ACME\\O=Acme\\OU=People", &control_);
    std::iota(order_.begin(), order_.end(), 0);
    Shuffle();
  }
  ~People() {
    entries_.Reset();
    control_.Reset();
  }

  riviz::IDispatch* entries() const { return entries_.get(); }

  // The next user's relative name, as a script builds it.
  Variant NextName() {
    if (next_ == order_.size()) {
      int last = order_.back();
      Shuffle();
      if (order_.front() == last) std::swap(order_.front(), order_.back());
    }
    char name[32];
    std::snprintf(name, sizeof name, "UniqueID=u%07d", order_[next_++]);
    return Variant(name);
  }

 private:
  void Shuffle() {
    std::shuffle(order_.begin(), order_.end(), rng_);
    next_ = 0;
  }

  riviz::bench::PeopleTree tree_;
  std::vector<int> order_;
  std::size_t next_ = 0;
  std::mt19937 rng_{11};
  Ref<riviz::IDispatch> control_;
  Ref<riviz::IDispatch> entries_;
};

People& ThePeople() {
  static People people;
  return people;
}

// Item(name) alone: the entry object, its Init reading the entry's information.
void BM_ItemByName(benchmark::State& state) {
  People& people = ThePeople();
  riviz::DISPID item_id = BigTree::IdOf(people.entries(), "Item");
  for (auto _ : state) {
    Variant name = people.NextName();
    Variant item = BigTree::Call(people.entries(), item_id, riviz::DISPATCH_PROPERTYGET, &name);
    benchmark::DoNotOptimize(item.get().pdispVal);
  }
}
BENCHMARK(BM_ItemByName)->Unit(benchmark::kMicrosecond);

// A script's read of one field of a random user: Item(name), then GetFieldValue of one field.
void BM_ItemGetFieldValue(benchmark::State& state) {
  People& people = ThePeople();
  riviz::DISPID item_id = BigTree::IdOf(people.entries(), "Item");
  riviz::DISPID get_id = riviz::DISPID_UNKNOWN;
  std::size_t bytes = 0;
  for (auto _ : state) {
    Variant name = people.NextName();
    Variant item = BigTree::Call(people.entries(), item_id, riviz::DISPATCH_PROPERTYGET, &name);
    riviz::IDispatch* entry = item.get().pdispVal;
    if (get_id == riviz::DISPID_UNKNOWN) get_id = BigTree::IdOf(entry, "GetFieldValue");
    Variant field("Telephone Number");
    Variant value = BigTree::Call(entry, get_id, riviz::DISPATCH_METHOD, &field);
    if (value.vt() != riviz::VT_BSTR) state.SkipWithError("no telephone number");
    bytes += value.bstr_view().size();
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ItemGetFieldValue)->Unit(benchmark::kMicrosecond);

// The floor under both: the client calls alone on one kept context and kept buffers (the
// entry's information, then the one field's read), without the object model above them.
void BM_ClientCallsAlone(benchmark::State& state) {
  People& people = ThePeople();
  KrContextHandle ctx = 0;
  if (KrDSCreateContext(&ctx) != 0) abort();
  if (KrDSSetContextValue(ctx, KR_CTX_TREE, "ACME") != 0 ||
      KrDSSetContextValue(ctx, KR_CTX_NAME_CONTEXT, "[Root]") != 0) {
    abort();
  }
  KrBufferHandle request = 0, result = 0;
  if (KrDSAllocBuffer(4096, &request) != 0 || KrDSAllocBuffer(4096, &result) != 0) abort();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string dn =
        std::string(people.NextName().bstr_view()) + "." + riviz::bench::PeopleTree::kUnitDn;
    char name_out[KR_MAX_DN_BYTES];
    KrEntryInfo info{};
    if (KrDSReadEntryInfo(ctx, dn.c_str(), name_out, &info) != 0) abort();
    KrDSInitBuffer(ctx, KR_OP_READ, request);
    KrDSPutFieldName(ctx, request, "Telephone Number");
    std::int32_t iteration = -1;
    if (KrDSReadEntry(ctx, dn.c_str(), KR_INFO_NAMES_VALUES, 0, request, &iteration, result) != 0)
      abort();
    std::uint32_t fields = 0, count = 0, syntax = 0, size = 0;
    char field[KR_MAX_SCHEMA_NAME_BYTES];
    KrDSGetFieldCount(ctx, result, &fields);
    KrDSGetFieldName(ctx, result, field, &count, &syntax);
    KrDSComputeValueSize(ctx, result, syntax, &size);
    std::vector<char> value(size);
    KrDSGetFieldValue(ctx, result, syntax, value.data());
    bytes += size;
  }
  benchmark::DoNotOptimize(bytes);
  KrDSFreeBuffer(request);
  KrDSFreeBuffer(result);
  KrDSFreeContext(ctx);
}
BENCHMARK(BM_ClientCallsAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
