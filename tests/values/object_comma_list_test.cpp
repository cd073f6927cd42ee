// The comma tokenizer shared by the value objects' texts and the case-ignore lists.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/comma_list.h"

namespace riviz {
namespace {

// Checks that SplitCommaList and a CommaList walked by hand yield the same trimmed parts. The
// number of parts is the number of commas plus one, so an empty text still gives one empty part
// and "a," gives two. Reading on after the end gives an empty part, not an error.
TEST(CommaList, CutsAtEachCommaAndTrimsEveryPart) {
  struct Case {
    const char* text;
    std::vector<std::string_view> parts;
  } cases[] = {
      {"", {""}},
      {"   ", {""}},
      {"one", {"one"}},
      {"  one  ", {"one"}},
      {"a, b", {"a", "b"}},
      {" a ,b , c ", {"a", "b", "c"}},
      {"\ta\t,\nb\r\n", {"a", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {" a , , b ", {"a", "", "b"}},
      {",", {"", ""}},
      {"in side, out", {"in side", "out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(SplitCommaList(c.text), c.parts);

    CommaList list(c.text);
    for (std::string_view part : c.parts) {
      EXPECT_FALSE(list.AtEnd());
      EXPECT_EQ(list.Next(), part);
    }
    EXPECT_TRUE(list.AtEnd());
    EXPECT_EQ(list.Next(), "");
  }
}

}  // namespace
}  // namespace riviz
