// The framework's standard errors: every row leaves Invoke the way the table says.
#include "automation/framework_errors.h"

#include <gtest/gtest.h>

#include "tests/automation/dispatch_call.h"
#include "tests/automation/sample_object.h"
#include "tests/support/live_objects.h"

namespace riviz::testing {
namespace {

// Raises the framework's standard errors through a real Invoke call and compares what the caller
// receives with the error table. A row marked as an exception must arrive as DISP_E_EXCEPTION with
// its code in the record; another row must arrive as its bare code with no description. A second
// test pins selected codes to literal numbers, since the first would follow a changed table
// without complaint.
class FrameworkErrorsTest : public ObjectTest {};

TEST_F(FrameworkErrorsTest, EveryRowTravelsAsItsTableSays) {
  Ref<SampleObject> object = MakeRef<SampleObject>();
  for (const FrameworkErrorInfo& row : FrameworkErrors()) {
    SCOPED_TRACE(row.name);
    // Comparing addresses shows that the lookup by kind leads back to this very row, not to a
    // duplicate with equal contents.
    EXPECT_EQ(&FrameworkErrorInfoOf(row.kind), &row);
    Outcome out = Call(object.get(), SampleObject::kRaise, DISPATCH_METHOD,
                       {Variant(static_cast<std::int32_t>(row.kind))});
    if (row.exception) {
      EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(out.excep.scode, row.code);
      EXPECT_EQ(out.description(), row.description);
      EXPECT_EQ(out.excep.dwHelpContext, 0u);
    } else {
      EXPECT_EQ(out.hr, row.code);
      EXPECT_EQ(out.excep.bstrDescription, nullptr);
    }
  }
}

TEST_F(FrameworkErrorsTest, CodesHostsRelyOn) {
  struct Case {
    FrameworkError kind;
    // Unsigned, because codes with the top bit set are negative as an HRESULT.
    std::uint32_t code;
    bool exception;
  };
  constexpr Case kCases[] = {
      {FrameworkError::kSetNotSupported, 0x800A017F, true},
      {FrameworkError::kInvalidPropertyValue, 0x800A017C, true},
      {FrameworkError::kSetNotAllowed, 61837, true},
      {FrameworkError::kOutOfMemory, 0x8007000E, false},
      {FrameworkError::kBadIndex, 0x8002000B, false},
      {FrameworkError::kTypeMismatch, 0x80020005, false},
      {FrameworkError::kOverflow, 0x8002000A, false},
  };
  for (const Case& c : kCases) {
    const FrameworkErrorInfo& row = FrameworkErrorInfoOf(c.kind);
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<std::uint32_t>(row.code), c.code);
    EXPECT_EQ(row.exception, c.exception);
    EXPECT_FALSE(row.description.empty());
  }
}

}  // namespace
}  // namespace riviz::testing
