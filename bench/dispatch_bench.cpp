// IDispatch::Invoke of a property get on a small automation class, by dispid and by name.
#include <benchmark/benchmark.h>

#include "automation/dispatch_object.h"

namespace riviz {
namespace {

// Measures the cost of an IDispatch call when the member itself does almost nothing. Counter
// passes one static table of its members to DispatchObject, and the benchmarks call through a
// plain IDispatch pointer, so each call goes from dispid to table row to bound method. They pass
// the ids 1, 2 and 4 as literals, so renumbering those rows changes what is measured.
class Counter final : public DispatchObject {
 public:
  static const DispatchTable& Table() {
    // Built on the first call and shared by every Counter. Rows 6 to 8 bind Count, Name and
    // Visible a second time, so eight dispids lead to five methods.
    static const DispatchTable table(
        {"Counter", "ICounter", IID_NULL},
        {{1, "Count", MemberKind::kGet, VT_I4, Bind<&Counter::Count>()},
         {2, "Visible", MemberKind::kGet, VT_BOOL, Bind<&Counter::Visible>()},
         {3, "Name", MemberKind::kGet, VT_BSTR, Bind<&Counter::Name>()},
         {4, "Add", MemberKind::kMethod, VT_I4, Bind<&Counter::Add>(), {{"Step", VT_I4}}},
         {5, "Reset", MemberKind::kMethod, VT_EMPTY, Bind<&Counter::Reset>()},
         {6, "Limit", MemberKind::kGet, VT_I4, Bind<&Counter::Count>()},
         {7, "Label", MemberKind::kGet, VT_BSTR, Bind<&Counter::Name>()},
         {8, "Enabled", MemberKind::kGet, VT_BOOL, Bind<&Counter::Visible>()}});
    return table;
  }
  Counter() : DispatchObject(Table()) {}
  std::int32_t Count() const { return count_; }
  bool Visible() const { return true; }
  std::string Name() const { return "counter"; }
  std::int32_t Add(std::int32_t step) { return count_ += step; }
  void Reset() { count_ = 0; }

 private:
  // Private, so a Counter cannot be a local variable or be deleted from outside by its own type;
  // it lives by its references.
  ~Counter() override = default;
  std::int32_t count_ = 41;
};

void GetByDispid(benchmark::State& state, DISPID id) {
  Ref<Counter> counter = MakeRef<Counter>();
  IDispatch* dispatch = counter.get();
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (auto _ : state) {
    // Not cleared after the call, so id must name a member whose value owns nothing, as VT_I4 and
    // VT_BOOL do. Dispid 3 would hand out a string on each pass.
    VARIANT result;
    HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                  &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(result.lVal);
  }
}

void BM_InvokeGetI4ByDispid(benchmark::State& state) { GetByDispid(state, 1); }
BENCHMARK(BM_InvokeGetI4ByDispid);

void BM_InvokeGetBoolByDispid(benchmark::State& state) { GetByDispid(state, 2); }
BENCHMARK(BM_InvokeGetBoolByDispid);

// For information: the late-bound path a script takes the first time it
// meets a name, GetIDsOfNames and then Invoke.
void BM_InvokeGetI4ByName(benchmark::State& state) {
  Ref<Counter> counter = MakeRef<Counter>();
  IDispatch* dispatch = counter.get();
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The table spells it "Count"; the lookup has to ignore case, as Automation names do.
  const char* names[] = {"count"};
  for (auto _ : state) {
    DISPID id;
    dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    VARIANT result;
    HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                  &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(result.lVal);
  }
}
BENCHMARK(BM_InvokeGetI4ByName);

// For information: a method with one argument that needs no conversion.
void BM_InvokeMethodWithI4Argument(benchmark::State& state) {
  Ref<Counter> counter = MakeRef<Counter>();
  IDispatch* dispatch = counter.get();
  VARIANT arg;
  arg.vt = VT_I4;
  // A step of 0 keeps count_ at 41 through any number of passes; a step of 1 would climb towards
  // the limit of 32 bits.
  arg.lVal = 0;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  for (auto _ : state) {
    VARIANT result;
    HRESULT hr = dispatch->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                  &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(result.lVal);
  }
}
BENCHMARK(BM_InvokeMethodWithI4Argument);

}  // namespace
}  // namespace riviz

BENCHMARK_MAIN();
