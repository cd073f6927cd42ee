// Hexadecimal text of byte strings: every byte written and read back.
#include "automation/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace riviz::testing {
namespace {

TEST(HexText, EveryByteRoundTrips) {
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  std::string text = FormatHexBytes(all);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(text.size() - 4), "FEFF");
  EXPECT_EQ(ParseHexBytes(text), all);
}

}  // namespace
}  // namespace riviz::testing
