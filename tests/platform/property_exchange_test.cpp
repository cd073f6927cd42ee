// Stored properties: the file round trip, the exchange in both directions, versions, refused files.
#include "platform/property_exchange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/property_bag.h"
#include "tests/support/temp_dir.h"

namespace riviz {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kVersion = 0x20000;

// A control's stored state, exchanged as a control does it.
struct Stored {
  std::string full_name;
  std::string filters;
  bool version_matched = false;

  // One routine serves both directions: px decides whether the fields are written to the bag or
  // filled from it, so the names cannot drift apart between saving and loading. version_matched is
  // true after loading only if the stored version equals kVersion.
  void Exchange(PropertyExchange& px) {
    version_matched = px.ExchangeVersion(kVersion);
    px.ExchangeText("FullName", &full_name, "");
    px.ExchangeText("Filters", &filters, "");
  }
};

// A file that cannot be opened reads as an empty string, so a check that something is absent
// proves little unless the file is known to exist.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PropertyBagTest, EveryStorableValueSurvivesTheFile) {
  // Mixes the characters a line-based name=value format must escape or leave intact: backslash,
  // equals sign, tab, line ends, control bytes and UTF-8. The NUL is appended as a char because a
  // literal holding it would be cut there on conversion to std::string.
  const std::string tricky =
      std::string("KTR:\\\\T\\O=a b\tc\nd\re") + '\0' + "\x7F\x01 %s %d \xC3\xA9";
  PropertyBag bag;
  bag.set_version(0xDEADBEEF);
  // The string_view carries the length, so the text is not cut at its embedded NUL.
  ASSERT_TRUE(bag.Set("text", Variant(std::string_view(tricky))));
  ASSERT_TRUE(bag.Set("name with = and space\\", Variant("x")));
  ASSERT_TRUE(bag.Set("empty text", Variant("")));
  // The lowest 16-bit and highest 32-bit values test the edges of both integer types.
  ASSERT_TRUE(bag.Set("i2", Variant(std::int16_t{-32768})));
  ASSERT_TRUE(bag.Set("i4", Variant(std::int32_t{2147483647})));
  // The sum is 0.30000000000000004, not 0.3, and is compared exactly below, so a file with too few
  // digits would fail.
  ASSERT_TRUE(bag.Set("r8", Variant(0.1 + 0.2)));
  ASSERT_TRUE(bag.Set("bool", Variant(true)));
  ASSERT_TRUE(bag.Set("null", Variant::Null()));
  ASSERT_TRUE(bag.Set("empty", Variant()));

  testing::TempDir dir;
  const std::string path = dir.File("control.properties");
  std::string error;
  ASSERT_TRUE(bag.SaveToFile(path, &error)) << error;
  PropertyBag loaded;
  ASSERT_TRUE(loaded.LoadFromFile(path, &error)) << error;

  EXPECT_EQ(loaded.version(), 0xDEADBEEFu);
  EXPECT_EQ(loaded.Names(), bag.Names());
  EXPECT_EQ(loaded.Find("text")->bstr_view(), tricky);
  EXPECT_EQ(loaded.Find("name with = and space\\")->bstr_view(), "x");
  // Empty text must come back as a string, distinct from the null and empty values checked below.
  EXPECT_EQ(loaded.Find("empty text")->vt(), VT_BSTR);
  EXPECT_EQ(loaded.Find("i2")->get().iVal, -32768);
  EXPECT_EQ(loaded.Find("i4")->get().lVal, 2147483647);
  EXPECT_EQ(loaded.Find("r8")->get().dblVal, 0.1 + 0.2);
  EXPECT_EQ(loaded.Find("bool")->get().boolVal, VARIANT_TRUE);
  EXPECT_EQ(loaded.Find("null")->vt(), VT_NULL);
  EXPECT_EQ(loaded.Find("empty")->vt(), VT_EMPTY);

  // Written in one piece: nothing else is left in the folder; owner-only.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask strips the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Each value stays on its own line: the file is text.
  EXPECT_EQ(ReadText(path).find('\0'), std::string::npos);
}

TEST(PropertyBagTest, RefusesValuesItCannotStore) {
  PropertyBag bag;
  EXPECT_FALSE(bag.Set("", Variant("x")));
  // A null object pointer is refused too: the type decides, not the value.
  EXPECT_FALSE(bag.Set("object", Variant(static_cast<IDispatch*>(nullptr))));
  EXPECT_FALSE(bag.Set("error", Variant::Missing()));
  EXPECT_EQ(bag.size(), 0u);
}

TEST(PropertyExchangeTest, SavesAndLoadsTheSameRoutine) {
  PropertyBag bag;
  // version_matched is left at false here, so the true seen later can only come from the exchange.
  Stored saved{"KTR:\\\\ACME\\Sales.Acme", "User,Group"};
  PropertyExchange saving(bag, PropertyExchange::Direction::kSaving);
  saved.Exchange(saving);
  EXPECT_TRUE(saved.version_matched);
  EXPECT_EQ(bag.version(), kVersion);

  testing::TempDir dir;
  ASSERT_TRUE(bag.SaveToFile(dir.File("p")));
  PropertyBag from_file;
  ASSERT_TRUE(from_file.LoadFromFile(dir.File("p")));

  // Both fields start with other text, so a load that skipped one would show.
  Stored loaded{"old", "old"};
  PropertyExchange loading(from_file, PropertyExchange::Direction::kLoading);
  loaded.Exchange(loading);
  EXPECT_TRUE(loaded.version_matched);
  EXPECT_EQ(loading.GetVersion(), kVersion);
  EXPECT_EQ(loaded.full_name, saved.full_name);
  EXPECT_EQ(loaded.filters, saved.filters);
}

TEST(PropertyExchangeTest, LoadingShowsAnOtherVersionAndFillsDefaults) {
  PropertyBag bag;
  bag.set_version(0x10000);
  ASSERT_TRUE(bag.Set("FullName", Variant(std::int32_t{5})));
  PropertyExchange px(bag, PropertyExchange::Direction::kLoading);

  // A mismatch is only reported, and the exchange goes on. GetVersion then gives the stored
  // version, from which a caller can tell what it is reading.
  EXPECT_FALSE(px.ExchangeVersion(kVersion));
  EXPECT_EQ(px.GetVersion(), 0x10000u);
  EXPECT_EQ(bag.version(), 0x10000u);  // loading leaves the bag alone

  std::string text = "before";
  EXPECT_TRUE(px.ExchangeText("FullName", &text, "default"));  // a number, read as text
  EXPECT_EQ(text, "5");
  // False means the name was not stored. The default is still written, replacing the "5" from the
  // call before.
  EXPECT_FALSE(px.ExchangeText("Filters", &text, "default"));
  EXPECT_EQ(text, "default");
}

TEST(PropertyBagTest, MalformedFilesAreRefusedAndChangeNothing) {
  // A valid start, so that the cases built on it fail only at the line they add. The decimal case
  // below, 131072, equals this version in value and is refused for its form alone.
  const std::string head = "RiVizProperties 1\nversion 0x00020000\n";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"foreign header", "SomethingElse 1\nversion 0x1\n"},
      {"no version", "RiVizProperties 1\n"},
      {"decimal version", "RiVizProperties 1\nversion 131072\n"},
      {"version too long", "RiVizProperties 1\nversion 0x100000000\n"},
      {"unknown type", head + "blob A=1\n"},
      {"no equals sign", head + "bstr A\n"},
      {"empty name", head + "bstr =x\n"},
      {"unknown escape", head + "bstr A=\\q\n"},
      {"cut hex escape", head + "bstr A=\\x4\n"},
      {"backslash at the end", head + "bstr A=x\\\n"},
      {"raw control byte", head + "bstr A=x\ry\n"},
      {"number with junk", head + "i4 A=12x\n"},
      {"i2 out of range", head + "i2 A=40000\n"},
      {"bad bool", head + "bool A=yes\n"},
      {"empty with a value", head + "empty A=1\n"},
      {"name twice", head + "bstr A=1\nbstr A=2\n"},
      {"blank line", head + "bstr A=1\n\nbstr B=2\n"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A bag that already holds something shows that a failed load is all or nothing. In the "name
    // twice" case the first A is well formed, yet it must not turn up beside "Kept".
    PropertyBag bag;
    bag.set_version(7);
    ASSERT_TRUE(bag.Set("Kept", Variant("yes")));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load; truncation removes the case before it.
    std::ofstream(dir.File("bad"), std::ios::binary | std::ios::trunc) << c.text;
    std::string error;
    EXPECT_FALSE(bag.LoadFromFile(dir.File("bad"), &error));
    EXPECT_NE(error.find("line "), std::string::npos) << error;
    EXPECT_EQ(bag.version(), 7u);
    EXPECT_EQ(bag.Names(), std::vector<std::string>{"Kept"});
    EXPECT_EQ(bag.Find("Kept")->bstr_view(), "yes");
  }
  PropertyBag bag;
  std::string error;
  // No line can be named for a file that is not there, so only some error text is expected.
  EXPECT_FALSE(bag.LoadFromFile(dir.File("missing"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace riviz
