// BSTR blocks (length prefix, embedded zeros, terminator) and the Bstr owner.
#include "automation/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace riviz {
namespace {

TEST(BstrTest, BlockHoldsLengthPrefixBytesAndTerminator) {
  BSTR s = SysAllocStringLen("a\0b", 3);
  ASSERT_NE(s, nullptr);
  std::uint32_t prefix = 0;
  std::memcpy(&prefix, s - sizeof prefix, sizeof prefix);
  EXPECT_EQ(prefix, 3u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 3u);
  EXPECT_EQ(BstrView(s), std::string_view("a\0b", 3));
  EXPECT_EQ(s[3], '\0');
  SysFreeString(s);

  // Text given as a C string stops at its zero; UTF-8 counts bytes.
  s = SysAllocString("gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(SysStringLen(s), 6u);
  SysFreeString(s);

  // No text but a length gives that many zero bytes.
  s = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(BstrView(s), std::string_view("\0\0\0\0", 4));
  SysFreeString(s);

  // An empty view is an empty string, not null; null text is null and reads as empty.
  s = SysAllocStringView({});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 0u);
  SysFreeString(s);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_TRUE(BstrView(nullptr).empty());
  SysFreeString(nullptr);
}

TEST(BstrTest, ReAllocReplacesEvenFromItsOwnText) {
  BSTR s = SysAllocString("directory");
  ASSERT_TRUE(SysReAllocString(&s, s + 3));  // the source lies inside the old block
  EXPECT_EQ(BstrView(s), "ectory");
  ASSERT_TRUE(SysReAllocString(&s, nullptr));
  EXPECT_EQ(s, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, "x"));
}

TEST(BstrTest, OwnerMovesAdoptsAndCopiesIndependently) {
  Bstr a("Surname");
  BSTR raw = a.get();
  Bstr b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), raw);

  Bstr c("old");
  c = std::move(b);  // frees "old"
  EXPECT_EQ(c.view(), "Surname");

  BSTR copy = c.Copy();
  EXPECT_NE(copy, c.get());
  copy[0] = 's';
  EXPECT_EQ(c.str(), "Surname");
  Bstr adopted = Bstr::Adopt(copy);
  EXPECT_EQ(adopted.view(), "surname");

  // Receive frees what was held before handing out the slot.
  *adopted.Receive() = SysAllocString("given");
  EXPECT_EQ(adopted.view(), "given");
  BSTR detached = adopted.Detach();
  EXPECT_TRUE(adopted.empty());
  SysFreeString(detached);

  Bstr zeros(std::string_view("x\0y", 3));
  EXPECT_EQ(zeros.size(), 3u);
}

}  // namespace
}  // namespace riviz
