// Self-check of the base schema: names unique and resolvable, chains end in "Top", syntaxes and
// limits as intended.
#include "dircli/store/base_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace dircli::store {
namespace {

// The characters are taken as unsigned because tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The comparison is exact, unlike the schema lookups, so names passed here must have the case used
// in the schema.
bool Contains(std::span<const std::string_view> items, std::string_view name) {
  return std::ranges::find(items, name) != items.end();
}

// An unknown name is recorded as a failure, but the caller still gets an empty layout to read, so
// one missing name doesn't end the test with a null access. It is static because a reference to it
// is returned.
const BaseLayout& Layout(std::string_view name) {
  const BaseLayout* layout = FindBaseLayout(name);
  EXPECT_NE(layout, nullptr) << name;
  static const BaseLayout kMissing{};
  return layout ? *layout : kMissing;
}

// Lookup ignores case, so two names differing only in case would compete for the same search and
// one could not be found. Lowering them first makes the second insert fail.
TEST(BaseSchemaTest, NamesAreUniqueWithoutRegardToCase) {
  // This is a lower bound, so layouts can be added without touching the test.
  EXPECT_GE(BaseLayouts().size(), 36u);
  std::set<std::string> layouts;
  for (const BaseLayout& l : BaseLayouts()) {
    EXPECT_TRUE(layouts.insert(Lower(l.name)).second) << "duplicate layout " << l.name;
  }
  std::set<std::string> fields;
  for (const BaseFieldType& f : BaseFieldTypes()) {
    EXPECT_TRUE(fields.insert(Lower(f.name)).second) << "duplicate field type " << f.name;
  }
}

TEST(BaseSchemaTest, EveryNameResolvesAndEveryFieldTypeIsUsed) {
  // The names are gathered over all layouts before the second loop asks whether each field type
  // was used. They are lowered because a layout may spell a field type in another case.
  std::set<std::string> used;
  for (const BaseLayout& l : BaseLayouts()) {
    SCOPED_TRACE(l.name);
    EXPECT_NE(l.flags & kLayoutNotRemovable, 0u);
    // These two lists name other layouts, while the three below name field types, so each group
    // needs its own lookup.
    for (auto list : {l.based_on, l.containment}) {
      for (std::string_view name : list) {
        EXPECT_NE(FindBaseLayout(name), nullptr) << "unknown layout " << name;
      }
    }
    for (auto list : {l.naming, l.mandatory, l.optional}) {
      for (std::string_view name : list) {
        EXPECT_NE(FindBaseFieldType(name), nullptr) << "unknown field type " << name;
        used.insert(Lower(name));
      }
    }
  }
  for (const BaseFieldType& f : BaseFieldTypes()) {
    SCOPED_TRACE(f.name);
    EXPECT_NE(f.flags & kFieldNotRemovable, 0u);
    // Masking out the two permitted flags must leave nothing, so a field type given a further flag
    // fails here until the mask is extended.
    EXPECT_EQ(f.flags & ~(kFieldSingleValued | kFieldNotRemovable), 0u);
    EXPECT_TRUE(used.contains(Lower(f.name))) << "no layout uses it";
  }
}

TEST(BaseSchemaTest, EveryChainEndsInTop) {
  const BaseLayout& top = Layout("Top");
  EXPECT_TRUE(top.based_on.empty());
  EXPECT_TRUE(Contains(top.mandatory, "Object Class"));
  for (const BaseLayout& l : BaseLayouts()) {
    SCOPED_TRACE(l.name);
    const BaseLayout* at = &l;
    // A chain longer than the schema has layouts would be a cycle.
    for (std::size_t steps = 0; at && !at->based_on.empty() && steps <= BaseLayouts().size();
         ++steps) {
      // The walk follows only the first parent, so a second one would go unchecked if this did not
      // hold.
      EXPECT_EQ(at->based_on.size(), 1u);
      at = FindBaseLayout(at->based_on.front());
    }
    // An unknown parent ends the walk with null, which has to stop the test before the name is
    // read.
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->name, "Top");
  }
}

TEST(BaseSchemaTest, EverySyntaxFromOneTo27HasAFieldType) {
  std::set<std::uint32_t> syntaxes;
  // The range checks here and the search below together require the syntaxes in use to be exactly
  // 1 to 27, with no gaps and no extras.
  for (const BaseFieldType& f : BaseFieldTypes()) {
    EXPECT_LE(f.syntax, 27u) << f.name;
    EXPECT_NE(f.syntax, 0u) << f.name;
    syntaxes.insert(f.syntax);
  }
  for (std::uint32_t id = 1; id <= 27; ++id) EXPECT_TRUE(syntaxes.contains(id)) << "syntax " << id;
}

TEST(BaseSchemaTest, NamedFieldTypesHaveTheirSyntaxAndLimit) {
  struct Row {
    std::string_view name;
    std::uint32_t syntax;
    std::uint32_t upper;
    bool single;
  };
  // An upper value of 0 means no limit, as for "Object Class", while "CN" is limited to 64.
  // Changing a limit or syntax in the schema needs a matching change here.
  constexpr Row kRows[] = {
      {"CN", 3, 64, false},
      {"Surname", 3, 64, false},
      {"Given Name", 3, 64, false},
      {"Description", 3, 1024, false},
      {"Telephone Number", 10, 32, false},
      {"C", 4, 3, true},
      {"Object Class", 20, 0, false},
      {"Aliased Object Name", 1, 0, true},
      {"Member", 1, 0, false},
      {"Login Script", 21, 0, true},
      {"Object ACL", 17, 0, false},
      {"Network Address", 12, 0, false},
      {"Postal Address", 18, 0, false},
      {"Public Key", 9, 0, true},
      {"Back Link", 23, 0, false},
      {"EMail Address", 14, 0, false},
      {"Facsimile Telephone Number", 11, 0, false},
      {"Home Directory", 15, 0, true},
      {"Password Required", 7, 0, true},
      {"Login Disabled", 7, 0, true},
      {"Login Expiration Time", 24, 0, true},
      {"Login Intruder Attempts", 22, 0, true},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const BaseFieldType* f = FindBaseFieldType(row.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->syntax, row.syntax);
    EXPECT_EQ(f->upper, row.upper);
    EXPECT_EQ((f->flags & kFieldSingleValued) != 0, row.single);
  }
}

TEST(BaseSchemaTest, UpperLimitsOnlyOnPlainTextSyntaxes) {
  // Structured values live in blocks of 128 bytes or more, so a limit on them
  // would refuse every value.
  constexpr std::uint32_t kPlainText[] = {1, 2, 3, 4, 5, 10, 20};
  for (const BaseFieldType& f : BaseFieldTypes()) {
    if (f.upper != 0) {
      EXPECT_TRUE(std::ranges::find(kPlainText, f.syntax) != std::end(kPlainText)) << f.name;
    }
  }
}

TEST(BaseSchemaTest, ContainmentBuildsTheUsualTree) {
  struct Row {
    std::string_view layout;
    std::string_view under;
  };
  // A layout may appear under several parents and even under itself, which is how domains and
  // organizational units nest.
  constexpr Row kRows[] = {
      {"Organization", kTreeRootLayout},
      {"Organization", "Country"},
      {"Country", kTreeRootLayout},
      {"Domain", kTreeRootLayout},
      {"Domain", "Domain"},
      {"Organization", "Domain"},
      {"Organizational Unit", "Organization"},
      {"Organizational Unit", "Organizational Unit"},
      {"Organizational Unit", "Domain"},
      {"User", "Organization"},
      {"User", "Organizational Unit"},
      {"User", "Domain"},
      {"Group", "Organization"},
      {"Group", "Organizational Unit"},
      {"Alias", "Organization"},
      {"Alias", "Organizational Unit"},
  };
  // Placement needs two things to agree: the child lists the parent in its containment, and the
  // parent carries the container flag. Either one alone would leave the pair unusable.
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.layout) + " under " + std::string(row.under));
    EXPECT_TRUE(Contains(Layout(row.layout).containment, row.under));
    EXPECT_NE(Layout(row.under).flags & kLayoutContainer, 0u);
  }
  // Nothing may be placed above the root, and only containers hold entries.
  EXPECT_TRUE(Layout(kTreeRootLayout).containment.empty());
  // The table above is only a sample, so this pass applies the container rule to each parent that
  // any layout names.
  for (const BaseLayout& l : BaseLayouts()) {
    for (std::string_view parent : l.containment) {
      EXPECT_NE(Layout(parent).flags & kLayoutContainer, 0u) << l.name << " under " << parent;
    }
  }
}

TEST(BaseSchemaTest, FlagsOfKeyLayouts) {
  struct Row {
    std::string_view name;
    bool container;
    bool creatable;
  };
  // The two flags are independent. The tree root holds entries but can't be created, "User" is the
  // reverse, and "Top" and "Person" have neither because other layouts build on them.
  constexpr Row kRows[] = {
      {"Top", false, false},
      {kTreeRootLayout, true, false},
      {"Country", true, true},
      {"Organization", true, true},
      {"Organizational Unit", true, true},
      {"Domain", true, true},
      {"User", false, true},
      {"Group", false, true},
      {"Alias", false, true},
      {"Person", false, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const BaseLayout& l = Layout(row.name);
    EXPECT_EQ((l.flags & kLayoutContainer) != 0, row.container);
    EXPECT_EQ((l.flags & kLayoutCreatable) != 0, row.creatable);
  }
  // The exact spelling counts in these four checks, because the helper compares case as well.
  EXPECT_TRUE(Contains(Layout("Alias").mandatory, "Aliased Object Name"));
  EXPECT_TRUE(Contains(Layout("Domain").naming, "DC"));
  EXPECT_TRUE(Contains(Layout("Organization").naming, "O"));
  EXPECT_TRUE(Contains(Layout("Person").mandatory, "Surname"));
}

TEST(BaseSchemaTest, LookupIgnoresCase) {
  ASSERT_NE(FindBaseLayout("organizational unit"), nullptr);
  EXPECT_EQ(FindBaseLayout("organizational unit")->name, "Organizational Unit");
  ASSERT_NE(FindBaseFieldType("LOGIN SCRIPT"), nullptr);
  EXPECT_EQ(FindBaseFieldType("LOGIN SCRIPT")->name, "Login Script");
  // Ignoring case does not extend to partial matches. The first word of a longer name finds
  // nothing, and neither does an empty name, so callers must be ready for null.
  EXPECT_EQ(FindBaseLayout("Organizational"), nullptr);
  EXPECT_EQ(FindBaseFieldType(""), nullptr);
}

}  // namespace
}  // namespace dircli::store
