// Client result codes to dispatch exceptions: the mapping table, message 600 for the rest, out of memory, formatted messages.
#include "directory/dir_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "automation/hresult.h"

namespace riviz {
namespace {

// Checks how client result codes become DispatchError exceptions. Raised calls RaiseDirError with
// help context -1 and returns the caught exception by value; if nothing is thrown, it records a
// failure and returns a placeholder with code 0. One test walks the mapping table itself, so added
// rows are covered without further work. Another pins chosen codes to literal numbers and texts,
// which the walk cannot do because it takes its expectations from the table and the catalogue.
DispatchError Raised(KrResult code) {
  try {
    RaiseDirError(code, -1);
  } catch (const DispatchError& e) {
    return e;
  }
  ADD_FAILURE() << "RaiseDirError returned for " << code;
  return DispatchError(0, "");
}

TEST(DirErrorTest, EveryMappedCodeRaisesItsCatalogueMessage) {
  std::set<KrResult> seen;
  for (const DirErrorMapping& row : DirErrorTable()) {
    SCOPED_TRACE(row.code);
    // insert reports false for a code already in the set, which is how a duplicate row shows.
    EXPECT_TRUE(seen.insert(row.code).second) << "mapped twice";
    DispatchError e = Raised(row.code);
    // Out-of-memory rows carry a marker in place of a message, so they are sorted out before the
    // catalogue lookup and end in a bare E_OUTOFMEMORY.
    if (row.message == kOutOfMemoryMessage) {
      EXPECT_TRUE(e.bare());
      EXPECT_EQ(e.code(), E_OUTOFMEMORY);
      continue;
    }
    // Must stop the test here, because the lines below dereference the lookup's result.
    ASSERT_TRUE(LoadString(row.message).has_value()) << "no catalogue text for " << row.message;
    EXPECT_FALSE(e.bare());
    EXPECT_EQ(e.code(), static_cast<SCODE>(row.message));
    EXPECT_EQ(e.description(), *LoadString(row.message));
    EXPECT_EQ(e.help_context(), -1);
  }
}

TEST(DirErrorTest, NotableCodes) {
  // Several codes may share a message, as -652, -653 and -615 do with 615. Message 600 puts the
  // client's number in its text, so the original code is not lost.
  struct Case {
    KrResult code;
    SCODE message;
    const char* text;
  } cases[] = {
      {-607, 600, "Directory Services API error: -607"},
      {-303, 600, "Directory Services API error: -303"},
      {12345, 600, "Directory Services API error: 12345"},
      {-652, 615, "Directory field already exists"},
      {-653, 615, "Directory field already exists"},
      {-615, 615, "Directory field already exists"},
      {0x8801, 819, "Invalid network connection"},
      {0x89FC, 804, "Unknown Server"},
      {-764, 825, "No more entries."},
      {-342, 805, "Invalid directory name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DispatchError e = Raised(c.code);
    EXPECT_FALSE(e.bare());
    EXPECT_EQ(e.code(), c.message);
    EXPECT_EQ(e.description(), c.text);
  }
  for (KrResult oom : {-301, -150}) {
    SCOPED_TRACE(oom);
    DispatchError e = Raised(oom);
    EXPECT_TRUE(e.bare());
    EXPECT_EQ(e.code(), E_OUTOFMEMORY);
  }
}

TEST(DirErrorTest, MessagesByIdKeepTheirHelpContextAndFillTheirArgument) {
  try {
    RaiseFormatted(IDS_LAYOUT_NOT_CREATABLE, "Person", 7);
  } catch (const DispatchError& e) {
    EXPECT_EQ(e.code(), 811);
    EXPECT_EQ(e.description(), "Layout 'Person' is not creatable");
    EXPECT_EQ(e.help_context(), 7);
  }
  try {
    RaiseMessage(IDS_OTHER_TREE);
  } catch (const DispatchError& e) {
    EXPECT_EQ(e.code(), 822);
    EXPECT_EQ(e.description(), "Cannot reference entries from another tree");
    // No help context was passed, so it is 0, unlike the -1 that Raised hands in.
    EXPECT_EQ(e.help_context(), 0);
  }
  // The argument is copied in, never read as a format.
  EXPECT_EQ(FormattedError(IDS_NOT_STREAM_FIELD, "%s%d").description(),
            "Field '%s%d' is not of type KrStream");
}

}  // namespace
}  // namespace riviz
