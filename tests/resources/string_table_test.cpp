// The string table: every row well formed, exact texts, absent ids, and placeholder filling.
#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace riviz {
namespace {

// Walks the whole string table, then checks selected texts, absent ids and the filling of
// placeholders. LoadString is compared with the rows themselves, and FormatString with complete
// messages. FormatText and FormatNumber take a pattern directly, which allows patterns that the
// table's own rules exclude.
TEST(StringTableTest, EveryRowIsFoundByItsIdInAscendingOrder) {
  StringId previous = 0;
  for (const StringEntry& row : StringTable()) {
    SCOPED_TRACE(row.id);
    // Strictly greater, so duplicates fail as well as disorder; starting from 0 also bars 0 as an
    // id.
    EXPECT_GT(row.id, previous);
    EXPECT_FALSE(row.text.empty());
    std::optional<std::string_view> loaded = LoadString(row.id);
    ASSERT_TRUE(loaded);
    // Compares addresses, not texts: the lookup must hand out the row's own characters, not a copy
    // or a second row with equal text.
    EXPECT_EQ(loaded->data(), row.text.data());
    // One placeholder at most, of the two kinds the formatting knows.
    std::size_t first = row.text.find('%');
    if (first != std::string_view::npos) {
      // A lone "%" at the end gives a one-character piece and fails both comparisons.
      EXPECT_TRUE(row.text.substr(first, 2) == "%s" || row.text.substr(first, 2) == "%d");
      EXPECT_EQ(row.text.find('%', first + 1), std::string_view::npos);
    }
    previous = row.id;
  }
}

TEST(StringTableTest, TextsAreExact) {
  struct Case {
    StringId id;
    std::string_view text;
  } cases[] = {
      {IDS_CONTROL_NAME, "Talvane Directory Control"},
      {2, "RiViz Tree and Context Property Page"},
      {5, "RiViz Filters Property Page"},
      {100, "Full Name"},
      {101, "Layouts Browser"},
      {102, "Field Types Browser"},
      {103, "Filters"},
      {120, "Generic KTR Object (default)"},
      {600, "Directory Services API error: %d"},
      {615, "Directory field already exists"},
      {672, "Directory access violation--no rights"},
      {804, "Unknown Server"},
      {805, "Invalid directory name"},
      {819, "Invalid network connection"},
      {825, "No more entries."},
      {IDS_VALUE_TOO_LARGE, "Field  value is larger than the maximum size allowed."},
      {IDS_CLIENT_LIBRARY, "DIRCLI32.DLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(LoadString(c.id), c.text);
  }
  EXPECT_EQ(IDS_VALUE_TOO_LARGE, 830u);
  EXPECT_EQ(IDS_CLIENT_LIBRARY, 1000u);
}

TEST(StringTableTest, IdsWithoutATextAreAbsent) {
  // Takes in 0, the largest id, gaps between rows, and both neighbours of 1000.
  for (StringId id : {0u, 6u, 599u, 607u, 616u, 801u, 810u, 823u, 832u, 999u, 1001u, UINT_MAX}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(LoadString(id));
    EXPECT_FALSE(FormatString(id, "x"));
    EXPECT_FALSE(FormatString(id, 1));
  }
}

TEST(StringTableTest, FormattingFillsOnePlaceholderAndReadsNoFormatFromTheArgument) {
  EXPECT_EQ(FormatString(600, -607), "Directory Services API error: -607");
  // INT_MIN has no positive counterpart in int, so a conversion that negates first would overflow
  // here.
  EXPECT_EQ(FormatString(600, INT_MIN), "Directory Services API error: -2147483648");
  EXPECT_EQ(FormatString(806, "Surname"), "Field 'Surname' is not of type KrStream");
  // Percent signs inside the argument must come through untouched; the inserted text is not
  // scanned again.
  EXPECT_EQ(FormatString(818, "%s%d%n%%"), "Must supply value for required field '%s%d%n%%'");
  EXPECT_EQ(FormatString(811, ""), "Layout '' is not creatable");
  // A message without the placeholder comes back as it stands.
  EXPECT_EQ(FormatString(601, "x"), "Directory entry not found");

  // Only the first placeholder of the matching kind is filled, and "%%" is no escape. In "%d%%s"
  // the text search finds "%s" at index 3, giving "%d%arg", while the number replaces "%d" and
  // leaves "42%%s".
  struct Case {
    std::string_view pattern;
    std::string expected_text;    // with "arg"
    std::string expected_number;  // with 42
  } cases[] = {
      {"100% of %s", "100% of arg", "100% of %s"},
      {"%d%%s", "%d%arg", "42%%s"},
      {"%s and %s", "arg and %s", "%s and %s"},
      {"%", "%", "%"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatText(c.pattern, "arg"), c.expected_text);
    EXPECT_EQ(FormatNumber(c.pattern, 42), c.expected_number);
  }
}

}  // namespace
}  // namespace riviz
