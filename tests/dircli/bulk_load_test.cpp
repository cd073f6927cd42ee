// Bulk loads that leave indexes out copy their batches into the database file beside the load, and give the connection its own checkpoints back at the end; what a modify changed and which batch is open.
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dircli/admin.h"
#include "dircli/store/connection_pool.h"
#include "tests/dircli/tree_fixture.h"

namespace dircli::testing {
namespace {

int64_t Pragma(store::Db& db, const char* sql) {
  store::Stmt s = db.Prepare(sql);
  return s.Step() ? s.Int(0) : -1;
}

// The bytes of the database file itself, without its WAL.
int64_t FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::vector<admin::RequestPart> UserParts(const std::string& surname) {
  return {{0, "Object Class", {{KR_SYN_CLASS_NAME, "User"}}},
          {0, "Surname", {{KR_SYN_CI_STRING, surname}}}};
}

using BulkLoadTest = TreeFixture;

TEST_F(BulkLoadTest, DeferredLoadLeavesEveryBatchInTheFileAndTheConnectionItsCheckpoints) {
  auto pooled = store::PooledStoreFor(store_path_);
  ASSERT_TRUE(pooled.ok());
  store::Db& db = (*pooled)->store->db();  // the thread's connection, which the load uses too
  const int64_t autocheckpoint = Pragma(db, "PRAGMA wal_autocheckpoint");
  ASSERT_GT(autocheckpoint, 0);

  auto load = OpenLoad();
  ASSERT_TRUE(load);
  ASSERT_TRUE(load->Expect(admin::BulkLoad::kDeferIndexesFrom).ok());
  ASSERT_TRUE(load->indexes_deferred());
  EXPECT_EQ(Pragma(db, "PRAGMA wal_autocheckpoint"), 0)
      << "the load's commits checkpoint themselves";
  // A few batches, each enough pages that none fits in what the file held before.
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 0; i < 300; ++i) {
      std::string dn = "CN=B" + std::to_string(batch) + "-" + std::to_string(i) + ".O=Acme";
      ASSERT_TRUE(load->Add(dn, UserParts("Doe " + std::to_string(i)), nullptr).ok()) << dn;
    }
    ASSERT_TRUE(load->Commit().ok());
  }
  ASSERT_TRUE(load->Finish().ok());

  EXPECT_EQ(Pragma(db, "PRAGMA wal_autocheckpoint"), autocheckpoint);
  // Every committed page, the indexes made at the end included, is in the file: a load whose
  // checkpoints were lost would leave the file at its size before the load.
  const int64_t pages = Pragma(db, "PRAGMA page_count");
  const int64_t page_size = Pragma(db, "PRAGMA page_size");
  EXPECT_EQ(FileBytes(store_path_), pages * page_size);
  EXPECT_EQ(Info("O=Acme").subordinateCount, 901u);
  EXPECT_EQ(Texts("CN=B2-299.O=Acme", "Surname"), std::vector<std::string>{"Doe 299"});
}

TEST_F(BulkLoadTest, LoadThatGoesWithoutFinishStillGivesTheConnectionItsCheckpoints) {
  auto pooled = store::PooledStoreFor(store_path_);
  ASSERT_TRUE(pooled.ok());
  store::Db& db = (*pooled)->store->db();
  const int64_t autocheckpoint = Pragma(db, "PRAGMA wal_autocheckpoint");
  {
    auto load = OpenLoad();
    ASSERT_TRUE(load);
    ASSERT_TRUE(load->Expect(admin::BulkLoad::kDeferIndexesFrom).ok());
    ASSERT_TRUE(load->Add("CN=Kept.O=Acme", UserParts("Doe"), nullptr).ok());
    ASSERT_TRUE(load->Commit().ok());
    ASSERT_TRUE(load->Add("CN=Dropped.O=Acme", UserParts("Doe"), nullptr).ok());
  }
  EXPECT_EQ(Pragma(db, "PRAGMA wal_autocheckpoint"), autocheckpoint);
  EXPECT_EQ(Texts("CN=Kept.O=Acme", "Surname"), std::vector<std::string>{"Doe"});
  Info("CN=Dropped.O=Acme", KR_ERR_ENTRY_NOT_FOUND);
}

// What an import tells "completed" from "left unchanged" by, and a batch apart from the next.
TEST_F(BulkLoadTest, ModifySaysWhetherTheEntryChangedAndEachBatchHasItsNumber) {
  auto load = OpenLoad();
  ASSERT_TRUE(load);
  ASSERT_TRUE(load->Add("CN=Pat.O=Acme", UserParts("Doe"), nullptr).ok());
  const uint64_t first = load->open_batch();
  EXPECT_NE(first, 0u);
  struct Row {
    const char* what;
    std::vector<admin::RequestPart> parts;
    bool changed;
  };
  const Row kRows[] = {
      {"a value it holds, as another case writes it",
       {{KR_CHANGE_ADD_EXTRA, "Surname", {{KR_SYN_CI_STRING, "DOE"}}}},
       false},
      {"a value it lacks", {{KR_CHANGE_ADD_EXTRA, "Surname", {{KR_SYN_CI_STRING, "Roe"}}}}, true},
      {"no change", {}, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    bool changed = !row.changed;
    ASSERT_TRUE(load->Modify("CN=Pat.O=Acme", row.parts, nullptr, &changed).ok());
    EXPECT_EQ(changed, row.changed);
  }
  EXPECT_EQ(load->open_batch(), first) << "one batch holds them all";
  ASSERT_TRUE(load->Commit().ok());
  EXPECT_EQ(load->open_batch(), 0u);
  EXPECT_EQ(Texts("CN=Pat.O=Acme", "Surname"), (std::vector<std::string>{"Doe", "Roe"}));
  bool exists = false;
  ASSERT_TRUE(load->Exists("CN=Pat.O=Acme", &exists).ok());
  EXPECT_TRUE(exists);
  EXPECT_EQ(load->open_batch(), first + 1);
}

}  // namespace
}  // namespace dircli::testing
