// Client result codes to dispatch exceptions: the mapping table, message 600 for the rest, out of memory, formatted messages.
#include "directory/dir_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "automation/hresult.h"

namespace riviz {
namespace {

// Checks how a client result code becomes a DispatchError. Raised catches what RaiseDirError
// throws and returns it by value, so the tests can look at its code, description, help context and
// bare state. The tests come at the mapping from three sides: the rows of DirErrorTable, chosen
// codes with their texts written out, and the codes of KR_RESULT_CODES that the table leaves out.
// The last test raises messages by their id instead of by a client code.
DispatchError Raised(KrResult code) {
  try {
    RaiseDirError(code, -1);
  } catch (const DispatchError& e) {
    return e;
  }
  // Reached only when nothing was thrown. The failure is recorded without ending the test, and the
  // dummy error with code 0 gives the caller something to compare.
  ADD_FAILURE() << "RaiseDirError returned for " << code;
  return DispatchError(0, "");
}

TEST(DirErrorTest, EveryMappedCodeRaisesItsCatalogueMessage) {
  std::set<KrResult> seen;
  for (const DirErrorMapping& row : DirErrorTable()) {
    SCOPED_TRACE(row.code);
    // insert reports false in second when the code is already in the set, so two rows for one code
    // fail here.
    EXPECT_TRUE(seen.insert(row.code).second) << "mapped twice";
    DispatchError e = Raised(row.code);
    // Out of memory is raised bare, with E_OUTOFMEMORY as its code, so the text checks below do
    // not apply to such a row.
    if (row.message == kOutOfMemoryMessage) {
      EXPECT_TRUE(e.bare());
      EXPECT_EQ(e.code(), E_OUTOFMEMORY);
      continue;
    }
    // Must stop the test on a missing text, because the description check below dereferences the
    // optional.
    ASSERT_TRUE(LoadString(row.message).has_value()) << "no catalogue text for " << row.message;
    EXPECT_FALSE(e.bare());
    EXPECT_EQ(e.code(), static_cast<SCODE>(row.message));
    EXPECT_EQ(e.description(), *LoadString(row.message));
    // The -1 that Raised hands to RaiseDirError comes through unchanged.
    EXPECT_EQ(e.help_context(), -1);
  }
}

TEST(DirErrorTest, NotableCodes) {
  struct Case {
    KrResult code;
    SCODE message;
    const char* text;
  } cases[] = {
      // Codes the client has no text for keep the catalogue's text alone.
      {-607, 600, "Directory Services API error: -607"},
      {12345, 600, "Directory Services API error: 12345"},
      // The client's text follows the catalogue's.
      {-303, 600, "Directory Services API error: -303 Invalid request or argument"},
      {-304, 600, "Directory Services API error: -304 Request buffer is full"},
      {-637, 600, "Directory Services API error: -637 Entry cannot move below itself"},
      {-660, 600, "Directory Services API error: -660 Store failure"},
      {-661, 600,
       "Directory Services API error: -661 Tree is busy: another writer holds it; try again later"},
      {-662, 600, "Directory Services API error: -662 No space left for the store on its disk"},
      {-663, 600, "Directory Services API error: -663 Password is too long (511 bytes at most)"},
      {-673, 600, "Directory Services API error: -673 Too many wrong passwords; try again later"},
      {-674, 600,
       "Directory Services API error: -674 Entry is or holds the current login or the tree's last "
       "supervisor"},
      {-652, 615, "Directory field already exists"},
      {-653, 615, "Directory field already exists"},
      {-615, 615, "Directory field already exists"},
      {0x8801, 819, "Invalid network connection"},
      {0x89FC, 804, "Unknown Server"},
      {-764, 825, "No more entries."},
      {-342, 805, "Invalid directory name"},
  };
  // The expected texts are literals, so a changed catalogue text fails here even though the table
  // test, which loads both sides, would still pass. Several codes may share one message: -652,
  // -653 and -615 all give 615.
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

TEST(DirErrorTest, EveryClientCodeTheCatalogueLacksGetsTheClientsText) {
  std::set<KrResult> mapped;
  for (const DirErrorMapping& row : DirErrorTable()) mapped.insert(row.code);
  auto check = [&](const char* name, KrResult code, const char* text) {
    // KR_OK is no error, and codes with a row in the table are covered by the tests above.
    if (code == KR_OK || mapped.count(code)) return;
    SCOPED_TRACE(name);
    DispatchError e = Raised(code);
    EXPECT_EQ(e.code(), 600);
    EXPECT_EQ(e.description(),
              "Directory Services API error: " + std::to_string(code) + " " + text);
  };
// KR_RESULT_CODES applies the macro to each of its rows, so a code added to that list is checked
// without a change here. #name turns the constant's name into the trace text.
#define KR_CHECK(name, code, text) check(#name, code, text);
  KR_RESULT_CODES(KR_CHECK)
#undef KR_CHECK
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
    // Without a help context argument the error carries 0, where the call above got back the 7 it
    // passed.
    RaiseMessage(IDS_OTHER_TREE);
  } catch (const DispatchError& e) {
    EXPECT_EQ(e.code(), 822);
    EXPECT_EQ(e.description(), "Cannot reference entries from another tree");
    EXPECT_EQ(e.help_context(), 0);
  }
  // The argument is copied in, never read as a format.
  EXPECT_EQ(FormattedError(IDS_NOT_STREAM_FIELD, "%s%d").description(),
            "Field '%s%d' is not of type KrStream");
}

}  // namespace
}  // namespace riviz
