// The store's file layer: commits held for one write reach the file whole and plain SQLite reads them; the WAL stamp moves with every commit.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "dircli/store/sqlite_db.h"
#include "tests/store/raw_store.h"
#include "tests/support/temp_dir.h"

namespace dircli::store {
namespace {

using dircli::testing::RawStore;

class StoreVfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Db::Open(path_, true);
    ASSERT_TRUE(db.ok()) << db.status().detail();
    db_ = std::move(*db);
    ASSERT_TRUE(db_->Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB)").ok());
  }

  // One transaction of rows rows of bytes bytes each, committed or rolled back.
  void Write(int rows, int bytes, bool commit) {
    ASSERT_TRUE(db_->Exec("BEGIN IMMEDIATE").ok());
    for (int i = 0; i < rows; ++i) {
      ASSERT_TRUE(db_->Prepare("INSERT INTO t(data) VALUES(zeroblob(?1))")
                      .Bind(1, int64_t{bytes})
                      .Run()
                      .ok());
    }
    ASSERT_TRUE(db_->Exec(commit ? "COMMIT" : "ROLLBACK").ok());
  }

  riviz::testing::TempDir dir_;
  std::string path_ = dir_.File("t.db");
  std::unique_ptr<Db> db_;
};

TEST_F(StoreVfsTest, CommitsOfAnySizeReachTheFileBeforeTheyAreSeen) {
  RawStore other(path_);
  struct Case {
    const char* what;
    int rows, bytes;
    bool commit;
    int64_t expected_rows;
  } const cases[] = {
      {"a commit of a few pages", 3, 100, true, 3},
      {"a commit larger than what is held for one write", 40, 100000, true, 43},
      {"a rolled-back transaction, then a commit over its frames", 30, 3000, false, 43},
      {"a small commit after it", 2, 5000, true, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.rows, c.bytes, c.commit);
    EXPECT_EQ(other.Int("SELECT count(*) FROM t"), c.expected_rows);
    EXPECT_EQ(other.Int("SELECT count(*) FROM pragma_quick_check WHERE quick_check = 'ok'"), 1);
  }
  EXPECT_EQ(other.Int("SELECT sum(length(data)) FROM t"), 3 * 100 + 40 * 100000 + 2 * 5000);
  // A checkpoint by the other connection copies what it read out of the WAL into the database.
  other.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  RawStore fresh(path_);
  EXPECT_EQ(fresh.Int("SELECT count(*) FROM t"), 45);
}

TEST_F(StoreVfsTest, StampStandsUntilAnyConnectionCommits) {
  ASSERT_TRUE(db_->Exec("SELECT count(*) FROM t").ok());  // maps the WAL index
  auto first = db_->Stamp();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(db_->Exec("SELECT count(*) FROM t").ok());
  EXPECT_EQ(db_->Stamp(), first) << "a read changed the stamp";

  Write(1, 10, true);
  auto second = db_->Stamp();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second, first) << "own commit";

  RawStore other(path_);
  other.Exec("INSERT INTO t(data) VALUES(x'00')");
  EXPECT_NE(db_->Stamp(), second) << "another connection's commit";

  // A checkpoint that empties the WAL and the restart of the WAL by the next commit.
  auto before_restart = db_->Stamp();
  other.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  other.Exec("INSERT INTO t(data) VALUES(x'01')");
  EXPECT_NE(db_->Stamp(), before_restart) << "commit after a restart";
}

// Pages of the database file are read through a mapping of it, which must follow what other
// connections make of the file: pages a checkpoint rewrote, a file a VACUUM shrank.
TEST_F(StoreVfsTest, MappedReadsFollowTheFileOtherConnectionsRewriteAndShrink) {
  auto ours = [this](const char* sql) {
    Stmt s = db_->Prepare(sql);
    return s.Step() ? s.Int(0) : -1;
  };
  Write(40, 100000, true);
  RawStore other(path_);
  other.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(ours("SELECT sum(length(data)) FROM t"), 40 * 100000);
  sqlite3_int64 mapped = -1;  // -1 asks for the limit in force
  ASSERT_EQ(sqlite3_file_control(db_->raw(), "main", SQLITE_FCNTL_MMAP_SIZE, &mapped), SQLITE_OK);
  EXPECT_GT(mapped, 40 * 100000) << "the file is not read through a mapping";

  other.Exec("UPDATE t SET data = CAST(printf('%.*c', 50000, 'z') AS BLOB) WHERE id % 2 = 0");
  other.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(ours("SELECT count(*) FROM t WHERE data = CAST(printf('%.*c', 50000, 'z') AS BLOB)"),
            20);

  other.Exec("DELETE FROM t WHERE id > 4");
  other.Exec("VACUUM");
  other.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_LT(other.Int("PRAGMA page_count"), 500) << "the file did not shrink";
  EXPECT_EQ(ours("SELECT count(*) FROM t"), 4);
  EXPECT_EQ(ours("SELECT sum(length(data)) FROM t"), 2 * 100000 + 2 * 50000);
  Write(30, 100000, true);
  EXPECT_EQ(ours("SELECT count(*) FROM t"), 34);
  EXPECT_EQ(other.Int("SELECT count(*) FROM pragma_quick_check WHERE quick_check = 'ok'"), 1);
}

// A process may hold a second copy of the store's code (a test or benchmark that links the
// store beside the client library): each copy must open its files through its own layer, or
// the file is not one it can read the commit record of and every answer is read again.
TEST(StoreVfsNameTest, ALayerOfAnotherCopyUnderTheNameIsNotUsed) {
  // Runs before the store's first use in this process: each test runs in a process of its own.
  static sqlite3_vfs other = *sqlite3_vfs_find(nullptr);
  other.zName = "riviz-store";
  ASSERT_EQ(sqlite3_vfs_register(&other, 0), SQLITE_OK);
  EXPECT_STRNE(StoreVfsName(), "riviz-store");
  EXPECT_NE(sqlite3_vfs_find(StoreVfsName()), &other);
  riviz::testing::TempDir dir;
  auto db = Db::Open(dir.File("t.db"), true);
  ASSERT_TRUE(db.ok()) << db.status().detail();
  ASSERT_TRUE((*db)->Exec("CREATE TABLE t(id INTEGER PRIMARY KEY)").ok());
  EXPECT_TRUE((*db)->Stamp().has_value()) << "the store opened its file through the other layer";
}

}  // namespace
}  // namespace dircli::store
