// ASCII folding and trimming: only A-Z and a-z change case, only the named blanks are trimmed.
#include "dircli/include/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

static_assert(ascii::Lower('Q') == 'q' && ascii::Lower('q') == 'q' && ascii::Lower('@') == '@');
static_assert(ascii::Upper('q') == 'Q' && ascii::Upper('[') == '[' && ascii::Upper('`') == '`');
static_assert(ascii::Trim(" \t\r\nCN=Pat \n") == "CN=Pat");
static_assert(ascii::Trim("\vx\f") == "\vx\f");
static_assert(ascii::TrimSpace("\v\f x \f\v") == "x");
static_assert(ascii::EqualsNoCase("Object Class", "OBJECT class"));
static_assert(!ascii::EqualsNoCase("ab", "abc"));
static_assert(ascii::CompareNoCase("alpha", "BETA") < 0 && ascii::CompareNoCase("b", "A") > 0);
static_assert(ascii::CompareNoCase("ab", "AB") == 0 && ascii::CompareNoCase("ab", "abc") < 0);

TEST(AsciiTextTest, BytesOutsideTheAsciiLettersKeepTheirValue) {
  const std::string mixed = "\xC3\x84\xC9\xE9Zz[`@\x7F\xFF";
  std::string lowered = ascii::Lowered(mixed);
  std::string uppered = ascii::Uppered(mixed);
  ASSERT_EQ(lowered.size(), mixed.size());
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(mixed[i]);
    if (c >= 0x80) {
      EXPECT_EQ(lowered[i], mixed[i]);
      EXPECT_EQ(uppered[i], mixed[i]);
    }
  }
  EXPECT_EQ(lowered.substr(lowered.size() - 7), "zz[`@\x7F\xFF");
  EXPECT_EQ(uppered.substr(uppered.size() - 7), "ZZ[`@\x7F\xFF");
  EXPECT_FALSE(ascii::EqualsNoCase("\xC9", "\xE9"));
}

TEST(AsciiTextTest, AppendLowerFoldsOnlyWhatItAppends) {
  std::string out = "KEEP:";
  ascii::AppendLower(out, "CN=Pat");
  EXPECT_EQ(out, "KEEP:cn=pat");
  std::string in_place = "OU=Sales";
  ascii::LowerInPlace(in_place);
  EXPECT_EQ(in_place, "ou=sales");
  ascii::UpperInPlace(in_place);
  EXPECT_EQ(in_place, "OU=SALES");
}

}  // namespace
