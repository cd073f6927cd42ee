// FullName: normalising, parsing and building full names, and parent, short name, child and part order.
#include "directory/full_name.h"

#include <gtest/gtest.h>

#include <string>

namespace riviz {
namespace {

// Pins down the two spellings of a directory name and the moves between them. A full name starts
// with the tree and runs from the root down, parted by backslashes; a Dn runs from the leaf up,
// parted by dots. The tests are tables of inputs and expected texts, fed first to FullName's two
// constructors and then to the free functions ParentOf, ShortNameOf, ChildOf, DnToPath and
// PathToDn. An empty text stands for an invalid name throughout.
struct ParseCase {
  const char* text;
  const char* full;  // "" = invalid
  const char* tree;
  const char* dn;
};

// A tree given alone gets "[Root]" as its Dn. The prefix matches in any case and may be left out,
// but comes back as "KTR:", while the tree keeps its own case: "kTr:\\acme" becomes "KTR:\\acme".
// A single bad part, such as the dot in "O=Org.Corp", empties the whole name, not just that part.
TEST(FullNameTest, ParsingNormalisesOrEmptiesAllThreeParts) {
  const ParseCase cases[] = {
      {"ACME", "KTR:\\\\ACME", "ACME", "[Root]"},
      {"  ACME\t", "KTR:\\\\ACME", "ACME", "[Root]"},
      {"KTR:\\\\ACME\\O=Org\\OU=Unit\\CN=Pat", "KTR:\\\\ACME\\O=Org\\OU=Unit\\CN=Pat", "ACME",
       "CN=Pat.OU=Unit.O=Org"},
      {"\\\\ACME\\O=Org", "KTR:\\\\ACME\\O=Org", "ACME", "O=Org"},
      {"ktr:\\\\ACME\\O=Org", "KTR:\\\\ACME\\O=Org", "ACME", "O=Org"},
      {"kTr:\\\\acme", "KTR:\\\\acme", "acme", "[Root]"},
      // Invalid: the three parts are all empty.
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"KTR:\\\\ACME\\", "", "", ""},
      {"KTR:\\\\\\ACME", "", "", ""},
      {"KTR:\\\\ACME\\O=Org.Corp", "", "", ""},
      {"ACME.Corp", "", "", ""},
      {"\\\\", "", "", ""},
      {"\\", "", "", ""},
      {"A:", "", "", ""},
      {"KTR:\\\\", "", "", ""},
      {"XYZ:\\\\ACME", "", "", ""},
      {"KTR:/ACME/O=Org", "", "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    FullName name(c.text);
    EXPECT_EQ(name.Full(), c.full);
    EXPECT_EQ(name.Tree(), c.tree);
    EXPECT_EQ(name.Dn(), c.dn);
    // Normalize has to agree with the constructor on the same text, including the empty result for
    // an invalid one.
    EXPECT_EQ(FullName::Normalize(c.text), c.full);
  }
}

struct BuildCase {
  const char* tree;
  const char* context;
  const char* full;  // "" = invalid
  const char* dn;
};

// The two arguments fail differently. A context holding a backslash is dropped and leaves the bare
// tree, whereas a blank tree, or one with a dot or backslash, empties the whole name. Blanks and
// outer dots around a context are trimmed, so "..." counts as no context.
TEST(FullNameTest, BuildingFromTreeAndContext) {
  const BuildCase cases[] = {
      {"TREE", ".OU=Unit.O=Org.", "KTR:\\\\TREE\\O=Org\\OU=Unit", "OU=Unit.O=Org"},
      {"TREE", "CN=Pat.OU=Unit.O=Org", "KTR:\\\\TREE\\O=Org\\OU=Unit\\CN=Pat",
       "CN=Pat.OU=Unit.O=Org"},
      {" TREE ", "  O=Org ", "KTR:\\\\TREE\\O=Org", "O=Org"},
      {"TREE", "", "KTR:\\\\TREE", "[Root]"},
      {"TREE", "...", "KTR:\\\\TREE", "[Root]"},
      {"TREE", "O=Org\\X", "KTR:\\\\TREE", "[Root]"},
      // Not treated specially: ChildOf drops such a trailing part.
      {"TREE", "[Root]", "KTR:\\\\TREE\\[Root]", "[Root]"},
      {"TR.EE", "O=Org", "", ""},
      {"TR\\EE", "O=Org", "", ""},
      {"  ", "O=Org", "", ""},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(std::string(c.tree) + " | " + c.context);
    FullName name(c.tree, c.context);
    EXPECT_EQ(name.Full(), c.full);
    EXPECT_EQ(name.Dn(), c.dn);
    // BuildCase has no tree column because the valid rows all name TREE once blanks are trimmed.
    EXPECT_EQ(name.Tree(), *c.full ? "TREE" : "");
  }
}

TEST(FullNameTest, ATextHoldingAZeroByteIsNoName) {
  // Names reach the client zero-terminated: a zero byte would cut one short.
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length. As plain C strings these would end at the zero
  // byte, and the first would arrive as the valid name of O=Org.
  for (const std::string& text :
       {"KTR:\\\\ACME\\O=Org\0\\CN=Pat"s, "AC\0ME"s, "KTR:\\\\ACME\\O=Org\0"s}) {
    // Traced by size, since the texts hold zero bytes; the sizes 24, 5 and 17 tell them apart.
    SCOPED_TRACE(text.size());
    EXPECT_TRUE(FullName(text).empty());
    EXPECT_EQ(FullName::Normalize(text), "");
  }
  EXPECT_TRUE(FullName("TR\0EE"s, "O=Org").empty());
  EXPECT_TRUE(FullName("TREE", "CN=Pat\0.O=Org"s).empty());
}

TEST(FullNameTest, ParsedNamesRebuildFromTheirParts) {
  for (const char* text :
       {"KTR:\\\\ACME", "KTR:\\\\ACME\\O=Org", "KTR:\\\\ACME\\O=Org\\OU=A\\CN=B"}) {
    SCOPED_TRACE(text);
    FullName parsed(text);
    // The builder takes "[Root]" as an ordinary part and would make "KTR:\\ACME\[Root]" of it, so
    // a bare tree has to be rebuilt from an empty context.
    std::string_view dn = parsed.Dn() == kRootDn ? std::string_view() : parsed.Dn();
    EXPECT_EQ(FullName(parsed.Tree(), dn), parsed);
  }
}

struct TextCase {
  const char* input;
  const char* expected;
};

// A tree has no parent but is its own short name. Both functions give "" for "plain", although
// FullName accepts a bare tree name such as "ACME".
TEST(FullNameTest, ParentAndShortName) {
  const TextCase parents[] = {
      {"KTR:\\\\TREE", ""},
      {"KTR:\\\\TREE\\O=Org", "KTR:\\\\TREE"},
      {"KTR:\\\\TREE\\O=Org\\OU=Unit", "KTR:\\\\TREE\\O=Org"},
      {"", ""},
      {"plain", ""},
  };
  for (const TextCase& c : parents) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ParentOf(c.input), c.expected);
  }
  const TextCase short_names[] = {
      {"KTR:\\\\TREE", "TREE"},
      {"KTR:\\\\TREE\\O=Org\\CN=Pat", "CN=Pat"},
      {"", ""},
      {"plain", ""},
  };
  for (const TextCase& c : short_names) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ShortNameOf(c.input), c.expected);
  }
}

// Only a last part that is exactly "[Root]" is dropped before the child is appended. With an empty
// parent the name is taken as a tree: "" and "TREE" give "KTR:\\TREE".
TEST(FullNameTest, ChildOf) {
  struct Case {
    const char* parent;
    const char* name;
    const char* expected;
  } cases[] = {
      {"KTR:\\\\TREE\\[Root]", "O=Org", "KTR:\\\\TREE\\O=Org"},
      {"", "TREE", "KTR:\\\\TREE"},
      {"KTR:\\\\TREE", "O=Org", "KTR:\\\\TREE\\O=Org"},
      {"KTR:\\\\TREE\\O=Org", "CN=Pat", "KTR:\\\\TREE\\O=Org\\CN=Pat"},
      // "[Root]" inside a relative name or a tree name is no root part: nothing is dropped.
      {"KTR:\\\\TREE\\O=Org\\CN=[Root] Admins", "CN=Pat",
       "KTR:\\\\TREE\\O=Org\\CN=[Root] Admins\\CN=Pat"},
      {"KTR:\\\\TREE\\CN=[Root]", "CN=Pat", "KTR:\\\\TREE\\CN=[Root]\\CN=Pat"},
      {"KTR:\\\\T[Root]\\O=Org", "CN=Pat", "KTR:\\\\T[Root]\\O=Org\\CN=Pat"},
      {"KTR:\\\\[Root]", "O=Org", "KTR:\\\\[Root]\\O=Org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " + " + c.name);
    EXPECT_EQ(ChildOf(c.parent, c.name), c.expected);
  }
}

TEST(FullNameTest, PartOrderConversions) {
  const TextCase cases[] = {
      {"CN=Pat.OU=Unit.O=Org", "O=Org\\OU=Unit\\CN=Pat"},
      {"O=Org", "O=Org"},
      {"", ""},
      // Empty parts stay in place: nothing is escaped or dropped.
      {"A..B", "B\\\\A"},
  };
  // Each row is checked in both directions, so the conversions must undo each other. "A..B" splits
  // into A, an empty part and B; reversed and joined with backslashes that is B, two backslashes,
  // A.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DnToPath(c.input), c.expected);
    EXPECT_EQ(PathToDn(c.expected), c.input);
  }
}

}  // namespace
}  // namespace riviz
