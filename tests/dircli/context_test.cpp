// Contexts: handle checks, context values, configuration changes, and no store work on open.
#include <set>
#include <thread>

#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

using ContextTest = TreeFixture;

// A fresh context starts with tree ACME, name context [Root] and flags 0. Each later check builds
// on the values set before it, so the order of the steps matters.
TEST_F(ContextTest, ValuesStartFromTheConfigurationAndCanBeSet) {
  KrContextHandle c = 0;
  ASSERT_EQ(KrDSCreateContext(&c), KR_OK);
  char text[KR_MAX_DN_BYTES];
  ASSERT_EQ(KrDSGetContextValue(c, KR_CTX_TREE, text), KR_OK);
  EXPECT_STREQ(text, "ACME");
  ASSERT_EQ(KrDSGetContextValue(c, KR_CTX_NAME_CONTEXT, text), KR_OK);
  EXPECT_STREQ(text, "[Root]");
  // Starts at 99 so that the 0 expected below can only have been written by the call.
  uint32_t flags = 99;
  ASSERT_EQ(KrDSGetContextValue(c, KR_CTX_FLAGS, &flags), KR_OK);
  EXPECT_EQ(flags, 0u);
  flags = 5;
  ASSERT_EQ(KrDSSetContextValue(c, KR_CTX_FLAGS, &flags), KR_OK);
  // Cleared first, so that the 5 read back comes from the context and not from what this variable
  // still held.
  flags = 0;
  ASSERT_EQ(KrDSGetContextValue(c, KR_CTX_FLAGS, &flags), KR_OK);
  EXPECT_EQ(flags, 5u);
  // A tree name is matched without regard to case, so "acme" is taken for ACME. A name that is not
  // configured is refused when it is set, not at the first operation.
  EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, "acme"), KR_OK);
  EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, "Elsewhere"), KR_ERR_UNKNOWN_TREE);
  // Two dots in a row leave an empty part in the name, which is refused before it can become the
  // name context.
  EXPECT_EQ(KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "broken..name"), KR_ERR_ILLEGAL_NAME);
  EXPECT_EQ(KrDSSetContextValue(c, 2, &flags), KR_ERR_INVALID_REQUEST);

  // Names count from the name context.
  ASSERT_EQ(KrDSSetContextValue(c, KR_CTX_NAME_CONTEXT, "O=Acme"), KR_OK);
  char dn[KR_MAX_DN_BYTES];
  KrEntryInfo info{};
  // The short name is completed with the name context: "CN=Admin" under "O=Acme" gives
  // "CN=Admin.O=Acme", the full name handed back in dn.
  EXPECT_EQ(KrDSReadEntryInfo(c, "CN=Admin", dn, &info), KR_OK);
  EXPECT_STREQ(dn, "CN=Admin.O=Acme");
  ASSERT_EQ(KrDSFreeContext(c), KR_OK);
}

TEST_F(ContextTest, FreedForgedAndForeignHandlesAnswerInvalidHandle) {
  KrContextHandle c = 0;
  ASSERT_EQ(KrDSCreateContext(&c), KR_OK);
  // In use on this thread first, so that nothing this thread remembers of it serves others.
  uint32_t own_flags = 0;
  ASSERT_EQ(KrDSGetContextValue(c, KR_CTX_FLAGS, &own_flags), KR_OK);
  KrResult from_other_thread = KR_OK;
  // The join comes before the check, so the result captured by reference is complete when it is
  // compared.
  std::thread([&] { from_other_thread = KrDSReadEntryInfo(c, "O=Acme", nullptr, nullptr); }).join();
  EXPECT_EQ(from_other_thread, KR_ERR_INVALID_HANDLE);
  ASSERT_EQ(KrDSFreeContext(c), KR_OK);
  uint32_t flags = 0;
  // The freed handle, zero, all bits set, and the freed handle with a single bit flipped. Every
  // call must refuse each of them, freeing included, so a second free is an error and not a crash.
  for (KrContextHandle h : {c, KrContextHandle(0), KrContextHandle(0xFFFFFFFF), c ^ 0x100000u}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(KrDSFreeContext(h), KR_ERR_INVALID_HANDLE);
    EXPECT_EQ(KrDSGetContextValue(h, KR_CTX_FLAGS, &flags), KR_ERR_INVALID_HANDLE);
    EXPECT_EQ(KrDSReadEntryInfo(h, "O=Acme", nullptr, nullptr), KR_ERR_INVALID_HANDLE);
  }
}

TEST_F(ContextTest, OpeningAContextTouchesNoStore) {
  // A tree whose store does not exist: contexts open and free; the first operation says so.
  config_.trees.push_back({"GHOST", dir_.File("ghost.ktr"), "", ""});
  SaveConfig();
  KrContextHandle c = 0;
  ASSERT_EQ(KrDSCreateContext(&c), KR_OK);
  // Succeeds although the store file is absent, because the name is only looked up among the
  // configured trees. The read below is the first call that needs the store.
  ASSERT_EQ(KrDSSetContextValue(c, KR_CTX_TREE, "GHOST"), KR_OK);
  EXPECT_EQ(KrDSReadEntryInfo(c, "[Root]", nullptr, nullptr), KR_ERR_CONNECTION);
  char detail[256];
  // The detail is asked of the context that failed, so it has to be read before that context is
  // freed.
  ASSERT_EQ(KrDSGetErrorDetail(c, detail, sizeof detail), KR_OK);
  EXPECT_NE(std::string(detail).find("ghost.ktr"), std::string::npos) << detail;
  ASSERT_EQ(KrDSFreeContext(c), KR_OK);
}

TEST_F(ContextTest, NextContextSeesAChangedConfiguration) {
  // Made before the configuration is saved again. It keeps the trees it was opened with, so OTHER
  // stays unknown to it even after the save.
  KrContextHandle before = Ctx();
  CreateTree("OTHER", "O=Other", dir_.File("other.ktr"));
  config_.trees.push_back({"OTHER", dir_.File("other.ktr"), "CN=Admin.O=Other", password_file_});
  config_.default_tree = "OTHER";
  SaveConfig();
  EXPECT_EQ(KrDSSetContextValue(before, KR_CTX_TREE, "OTHER"), KR_ERR_UNKNOWN_TREE);
  KrContextHandle after = 0;
  ASSERT_EQ(KrDSCreateContext(&after), KR_OK);
  contexts_.push_back(after);
  KrEntryInfo info{};
  EXPECT_EQ(KrDSReadEntryInfo(after, "O=Other", nullptr, &info), KR_OK);
  // The entry exists in ACME, but this context began in the new default tree OTHER, so it is not
  // found there.
  EXPECT_EQ(KrDSReadEntryInfo(after, "O=Acme", nullptr, &info), KR_ERR_ENTRY_NOT_FOUND);

  KrConnectionHandle connection = 0;
  ASSERT_EQ(KrGetConnectionHandle(&connection), KR_OK);
  std::vector<std::string> trees;
  char tree[KR_MAX_TREE_NAME_BYTES];
  // The scan moves index on itself, which is why the loop has no step of its own; any code other
  // than KR_OK ends it.
  for (uint32_t index = 0; KrDSScanTrees(after, connection, "*", &index, tree) == KR_OK;)
    trees.emplace_back(tree);
  EXPECT_EQ(trees, (std::vector<std::string>{"ACME", "OTHER"}));
  uint32_t index = 0;
  // The pattern ignores case: "o" matches O, "?" takes T, "h" matches H and "*" takes the rest of
  // OTHER, while ACME is passed over. The next call goes on from the updated index and finds
  // nothing more.
  ASSERT_EQ(KrDSScanTrees(after, connection, "o?h*", &index, tree), KR_OK);
  EXPECT_STREQ(tree, "OTHER");
  EXPECT_EQ(KrDSScanTrees(after, connection, "o?h*", &index, tree), KR_ERR_NO_MORE_ENTRIES);
}

TEST_F(ContextTest, ResultCodesHaveTheirTexts) {
  struct Row {
    const char* name;
    KrResult code;
    const char* text;
  };
  // The rows are expanded from the KR_RESULT_CODES list, so a code added there is checked here
  // without touching this test.
  const Row rows[] = {
#define KR_ROW(name, code, text) {#name, code, text},
      KR_RESULT_CODES(KR_ROW)
#undef KR_ROW
  };
  std::set<KrResult> seen;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(KrResultText(r.code), r.text);
    // insert() reports false in second when the code is already in the set, which catches two
    // names sharing one number.
    EXPECT_TRUE(seen.insert(r.code).second) << "code used twice";
  }
  // The numbers the control maps to its messages.
  for (KrResult code : {-601, -602, -603, -604, -606, -608, -609, -611, -612, -613, -614, -615,
                        -643, -644, -645, -649, -304, -669, -672}) {
    EXPECT_TRUE(seen.count(code)) << code;
  }
  // A number without a row gets the fallback text instead of a null pointer.
  EXPECT_STREQ(KrResultText(-607), "Unknown result");
}

}  // namespace
}  // namespace dircli::testing
