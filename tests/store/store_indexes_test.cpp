// Secondary indexes: stores made with other page sizes keep working, missing indexes come back on opening, and bulk loads leave them out until they finish.
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dircli/admin.h"
#include "tests/dircli/tree_fixture.h"
#include "tests/store/raw_store.h"

namespace dircli::testing {
namespace {

// With true only the indexes a bulk load may leave out are named, with false all of them.
std::set<std::string> SecondaryIndexNames(bool deferrable_only) {
  std::set<std::string> names;
  for (const store::IndexDef& index : store::SecondaryIndexes()) {
    if (index.deferrable || !deferrable_only) names.insert(index.name);
  }
  return names;
}

bool HoldsAll(const std::set<std::string>& present, const std::set<std::string>& wanted) {
  for (const std::string& name : wanted) {
    if (!present.count(name)) return false;
  }
  return true;
}

// This is not the opposite of HoldsAll: if only a of a and b is present, both answer false. Tests
// that check both therefore also catch a set of indexes that is half there.
bool HoldsNone(const std::set<std::string>& present, const std::set<std::string>& unwanted) {
  for (const std::string& name : unwanted) {
    if (present.count(name)) return false;
  }
  return true;
}

std::vector<admin::RequestPart> UserParts(const std::string& surname) {
  return {{0, "Object Class", {{KR_SYN_CLASS_NAME, "User"}}},
          {0, "Surname", {{KR_SYN_CI_STRING, surname}}}};
}

using StoreIndexesTest = TreeFixture;

TEST_F(StoreIndexesTest, StoreWithLargerPagesOpensAndWorks) {
  {
    // Another page size than new stores get, as plain SQLite may set: the WAL frames that the
    // file layer gathers per commit take their size from it.
    RawStore raw(store_path_);
    // SQLite does not change the page size of a database in WAL mode, so the journal mode is
    // switched first, VACUUM then rewrites the file with the new size, and WAL is turned on again.
    raw.Exec("PRAGMA journal_mode=DELETE; PRAGMA page_size=4096; VACUUM; PRAGMA journal_mode=WAL");
    ASSERT_EQ(raw.Int("PRAGMA page_size"), 4096);
  }
  ASSERT_EQ(AddUser("CN=Pat.O=Acme", "Lee"), KR_OK);
  EXPECT_EQ(Texts("CN=Pat.O=Acme", "Surname"), std::vector<std::string>{"Lee"});
  EXPECT_EQ(Modify("CN=Pat.O=Acme", {{KR_CHANGE_ADD_VALUE, "Surname", {"Lee-Smith"}}}), KR_OK);
  EXPECT_EQ(KrDSRemoveEntry(ctx(), "CN=Pat.O=Acme"), KR_OK);
  // Pat was added and removed again, which leaves the one entry the tree came with.
  EXPECT_EQ(Info("O=Acme").subordinateCount, 1u);
  RawStore raw(store_path_);
  EXPECT_EQ(raw.Int("PRAGMA page_size"), 4096);
  EXPECT_TRUE(HoldsAll(raw.Indexes(), SecondaryIndexNames(false)));
}

TEST_F(StoreIndexesTest, MissingIndexesComeBackOnOpeningUnlessABulkLoadRuns) {
  const std::set<std::string> all = SecondaryIndexNames(false);
  {
    RawStore raw(store_path_);
    for (const std::string& name : all) raw.Exec("DROP INDEX " + name);
  }
  {
    // The lock lasts until the end of this scope. An opening under it must leave the indexes
    // missing, and the first opening after it must make them.
    auto lock = store::HoldBulkLoadLock(store_path_);
    ASSERT_TRUE(lock.ok());
    EXPECT_TRUE(store::BulkLoadRunning(store_path_));
    ASSERT_TRUE(store::Store::Open(store_path_).ok());
    EXPECT_TRUE(HoldsNone(RawStore(store_path_).Indexes(), all)) << "made while a load runs";
  }
  EXPECT_FALSE(store::BulkLoadRunning(store_path_));
  // The client's first operation opens the store.
  ASSERT_EQ(AddUser("CN=Pat.O=Acme", "Lee"), KR_OK);
  EXPECT_TRUE(HoldsAll(RawStore(store_path_).Indexes(), all));
  EXPECT_EQ(Texts("CN=Pat.O=Acme", "Surname"), std::vector<std::string>{"Lee"});
}

TEST_F(StoreIndexesTest, BulkLoadLeavesIndexesOutOnlyForALoadLargerThanTheTree) {
  const std::set<std::string> deferrable = SecondaryIndexNames(true);
  struct Case {
    const char* name;
    size_t expected;
    bool deferred;
  } const kCases[] = {
      {"few entries", admin::BulkLoad::kDeferIndexesFrom - 1, false},
      {"many entries", admin::BulkLoad::kDeferIndexesFrom, true},
  };
  // The serial runs on through both cases so that no name is added twice: B0 to B2, then B3 to B5.
  // The final count is thus 1 + 6 = 7.
  int serial = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto load = OpenLoad();
    ASSERT_TRUE(load);
    // The announced number alone decides: both cases add just three entries, and the two numbers
    // lie directly on either side of the threshold.
    ASSERT_TRUE(load->Expect(c.expected).ok());
    EXPECT_EQ(load->indexes_deferred(), c.deferred);
    std::vector<std::string> added;
    for (int i = 0; i < 3; ++i) {
      added.push_back("CN=B" + std::to_string(serial++) + ".O=Acme");
      ASSERT_TRUE(load->Add(added.back(), UserParts("Doe"), nullptr).ok());
    }
    ASSERT_TRUE(load->Commit().ok());
    // Looked at between Commit and Finish, when the entries can already be read but deferred
    // indexes are still missing.
    std::set<std::string> during = RawStore(store_path_).Indexes();
    EXPECT_EQ(HoldsNone(during, deferrable), c.deferred);
    EXPECT_EQ(HoldsAll(during, deferrable), !c.deferred);
    // Reads answer all the same.
    for (const std::string& dn : added)
      EXPECT_EQ(Texts(dn, "Surname"), std::vector<std::string>{"Doe"}) << dn;
    ASSERT_TRUE(load->Finish().ok());
    EXPECT_FALSE(load->indexes_deferred());
    EXPECT_TRUE(HoldsAll(RawStore(store_path_).Indexes(), SecondaryIndexNames(false)));
  }
  EXPECT_EQ(Info("O=Acme").subordinateCount, 1u + serial);
}

TEST_F(StoreIndexesTest, KilledLoadKeepsItsBatchesAndTheNextOpeningMakesItsIndexes) {
  // The parent opens no store before the fork, so the child shares no connection with it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // A failed assertion in the child would not reach the parent's test result, so each step that
  // can fail has an exit code of its own, 2 to 5, which the parent compares with 0.
  if (child == 0) {
    std::unique_ptr<admin::BulkLoad> load;
    if (!admin::BulkLoad::Open("ACME", &load).ok() || !load->Expect(100000).ok()) _exit(2);
    for (int i = 0; i < 20; ++i) {
      if (!load->Add("CN=K" + std::to_string(i) + ".O=Acme", UserParts("Doe"), nullptr).ok())
        _exit(3);
    }
    if (!load->Commit().ok()) _exit(4);
    // This entry comes after the only Commit, so it must be gone once the process has ended.
    if (!load->Add("CN=Lost.O=Acme", UserParts("Doe"), nullptr).ok()) _exit(5);
    _exit(0);  // as if killed: no Finish, no destructors
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Plain SQLite makes no indexes, so this sees the file as the child left it. It must stand
  // before the client's first operation below, whose opening makes them.
  EXPECT_TRUE(HoldsNone(RawStore(store_path_).Indexes(), SecondaryIndexNames(true)));

  // The 20 committed entries and the one that came with the tree.
  EXPECT_EQ(Info("O=Acme").subordinateCount, 21u);
  EXPECT_TRUE(HoldsAll(RawStore(store_path_).Indexes(), SecondaryIndexNames(false)));
  EXPECT_EQ(Texts("CN=K19.O=Acme", "Surname"), std::vector<std::string>{"Doe"});
  Info("CN=Lost.O=Acme", KR_ERR_ENTRY_NOT_FOUND);
}

}  // namespace
}  // namespace dircli::testing
