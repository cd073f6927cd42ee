// The HRESULT table: every row has its name, its text, and the numbers hosts rely on.
#include "automation/hresult.h"

#include <gtest/gtest.h>

namespace riviz {
namespace {

// Checks the HRESULT constants against literal bit patterns and looks up their names and texts.
// The numbers are spelled out so that a changed constant fails here, and a code without a row must
// fall back to a generic text.
struct Case {
  HRESULT code;
  std::uint32_t bits;
  const char* name;
};

constexpr Case kCases[] = {
    {S_OK, 0x0, "S_OK"},
    {S_FALSE, 0x1, "S_FALSE"},
    {E_NOTIMPL, 0x80004001, "E_NOTIMPL"},
    {E_OUTOFMEMORY, 0x8007000E, "E_OUTOFMEMORY"},
    {DISP_E_TYPEMISMATCH, 0x80020005, "DISP_E_TYPEMISMATCH"},
    {DISP_E_EXCEPTION, 0x80020009, "DISP_E_EXCEPTION"},
    {DISP_E_OVERFLOW, 0x8002000A, "DISP_E_OVERFLOW"},
    {DISP_E_BADINDEX, 0x8002000B, "DISP_E_BADINDEX"},
    {RPC_E_WRONG_THREAD, 0x8001010E, "RPC_E_WRONG_THREAD"},
    {CTL_E_INVALIDPROPERTYVALUE, 0x800A017C, "CTL_E_INVALIDPROPERTYVALUE"},
    {CTL_E_SETNOTSUPPORTED, 0x800A017F, "CTL_E_SETNOTSUPPORTED"},
};

TEST(HResultTest, RowsCarryTheirNumbersNamesAndTexts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<std::uint32_t>(c.code), c.bits);
    EXPECT_EQ(HResultName(c.code), c.name);
    // A missing row would also yield "Unknown error", so any other text proves the row exists.
    EXPECT_NE(HResultDescription(c.code), "Unknown error");
  }
  EXPECT_EQ(static_cast<std::uint32_t>(SELFREG_E_TYPELIB), 0x80040200u);
  EXPECT_EQ(static_cast<std::uint32_t>(SELFREG_E_CLASS), 0x80040201u);
}

TEST(HResultTest, UnknownCodeHasNoNameAndAGenericText) {
  // The two lookups differ for an unknown code: the name is empty, while the description still has
  // text to show.
  EXPECT_TRUE(HResultName(0x12345).empty());
  EXPECT_EQ(HResultDescription(0x12345), "Unknown error");
  // Success means a non-negative value, so S_FALSE, which is 1, counts as success.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
}

}  // namespace
}  // namespace riviz
