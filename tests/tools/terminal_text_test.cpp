// Terminal-safe text: which bytes are escaped and how, what passes unchanged, and clipping at a character boundary.
#include "tools/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace riviz {
namespace {

TEST(TerminalTextTest, ControlsAndMalformedUtf8AreEscapedAndTheRestPasses) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {"plain text and backslashes", "KTR:\\\\T\\O=Acme caf\xC3\xA9", "KTR:\\\\T\\O=Acme caf\xC3\xA9"},
      {"line breaks and tabs", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"other C0 controls", std::string("\x00\x01\x07\x1b[2J\x1f", 8), "\\x00\\x01\\x07\\x1b[2J\\x1f"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"the C1 controls, first and last", "\xC2\x80 \xC2\x85 \xC2\x9B \xC2\x9F", "\\u0080 \\u0085 \\u009b \\u009f"},
      {"the first character after them", "\xC2\xA0\xC2\xBF", "\xC2\xA0\xC2\xBF"},
      {"three and four byte characters", "\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a byte that starts nothing", "a\xFF" "b", "a\\xffb"},
      {"a lone continuation byte", "\x9B[31m", "\\x9b[31m"},
      {"an overlong form of ESC", "\xC0\x9B", "\\xc0\\x9b"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"a sequence cut short at the end", "x\xE2\x82", "x\\xe2\\x82"},
      {"a C1 lead byte cut short", "x\xC2", "x\\xc2"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printable(c.text), c.shown);
  }
}

TEST(TerminalTextTest, ClippedCutsAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    std::string clipped;
  };
  const Case cases[] = {
      {"short", 5, "short"},
      {"longer", 5, "longe..."},
      {"ab\xC3\xA9z", 3, "ab..."},
      {"ab\xC3\xA9z", 4, "ab\xC3\xA9..."},
      {"a\xFF\xFF\xFF", 2, "a\xFF..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Clipped(c.text, c.max_bytes), c.clipped);
  }
}

}  // namespace
}  // namespace riviz
