// The by-dispid get of a VT_I4 or VT_BOOL property allocates nothing.
//
// This file replaces the global operator new of the test program with one that
// counts allocations on the calling thread; everything else behaves as before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "automation/dispatch_object.h"
#include "tests/support/live_objects.h"

namespace {
thread_local long t_allocations = 0;
}  // namespace

// The replacements pair malloc with free themselves; the compiler cannot see
// that and would warn about free on memory from operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++t_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace riviz::testing {
namespace {

class Flags final : public DispatchObject {
 public:
  static const DispatchTable& Table() {
    static const DispatchTable table(
        {"Flags", "IFlags", IID_NULL},
        {{1, "Count", MemberKind::kGet, VT_I4, Bind<&Flags::Count>()},
         {2, "Visible", MemberKind::kGet, VT_BOOL, Bind<&Flags::Visible>()}});
    return table;
  }
  Flags() : DispatchObject(Table()) {}
  std::int32_t Count() const { return 7; }
  bool Visible() const { return true; }

 private:
  ~Flags() override = default;
};

class DispatchAllocationTest : public ObjectTest {};

TEST_F(DispatchAllocationTest, ScalarGetsByDispidAllocateNothing) {
  Ref<Flags> flags = MakeRef<Flags>();
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  for (DISPID id : {1, 2}) {
    SCOPED_TRACE(id);
    // The first call builds the table; only later calls are the hot path.
    ASSERT_EQ(
        flags->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    long before = t_allocations;
    ASSERT_EQ(flags->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result,
                            nullptr, nullptr),
              S_OK);
    EXPECT_EQ(t_allocations, before);
  }
  EXPECT_EQ(result.vt, VT_BOOL);
}

}  // namespace
}  // namespace riviz::testing
