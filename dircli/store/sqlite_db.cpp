// SQLite connection setup, the statement cache and the mapping of SQLite failures to result codes.
#include "dircli/store/sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>

#include "dircli/store/store_vfs.h"

namespace dircli::store {

Status SqliteStatus(int rc, sqlite3* db) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return Status::Ok();
  std::string what = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  switch (rc & 0xff) {
    case SQLITE_NOMEM: return Status::Error(KR_ERR_INSUFFICIENT_MEMORY, what);
    case SQLITE_CONSTRAINT: return Status::Error(KR_ERR_ENTRY_EXISTS, what);
    // Another writer held the tree for longer than this connection waits.
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Status::Error(KR_ERR_STORE_BUSY, "store: " + what);
    // The platform's layer answers this for a write that found no space left on the disk.
    case SQLITE_FULL: return Status::Error(KR_ERR_DISK_FULL, "store: " + what);
    default: break;
  }
  return Status::Error(KR_ERR_STORE_FAILURE, "store: " + what);
}

Status Stmt::status() const { return SqliteStatus(rc_, sqlite3_db_handle(stmt_)); }

namespace {

// Settings of the SQLite library as a whole, made before its first use in the process. When
// the host used it first they cannot be made, and its own settings stand.
void ConfigureLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Statistics of memory use cost a lock shared by every connection on each allocation.
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

}  // namespace

Result<std::unique_ptr<Db>> Db::Open(const std::string& path, bool create) {
  ConfigureLibrary();
  if (create) {
    // Made here with owner-only permissions; SQLite gives its -wal and -shm files the same.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Status::Error(KR_ERR_CONNECTION, "cannot create " + path);
    ::close(fd);
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           StoreVfsName());
  if (rc != SQLITE_OK) {
    std::string what = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close(raw);
    return Status::Error(KR_ERR_CONNECTION, "cannot open store " + path + ": " + what);
  }
  std::unique_ptr<Db> db(new Db(raw));
  sqlite3_busy_timeout(raw, kDefaultBusyTimeoutMs);
  sqlite3_extended_result_codes(raw, 1);
  // WAL with a sync at every commit: an operation that returned survives a kill and a crash.
  KR_RETURN_IF_ERROR(db->Exec("PRAGMA journal_mode=WAL"));
  KR_RETURN_IF_ERROR(db->Exec("PRAGMA synchronous=FULL"));
  // Every commit syncs the WAL, so its frames may wait in memory for that sync (store_vfs.h).
  db->file_ = MainStoreFile(raw);
  EnableWalBuffering(db->file_);
  KR_RETURN_IF_ERROR(db->Exec("PRAGMA foreign_keys=OFF"));
  // Up to 16 MiB of pages stay with the connection between transactions while the tree is
  // unchanged: a walk's field index of 100,000 entries is read from memory the next time.
  KR_RETURN_IF_ERROR(db->Exec("PRAGMA cache_size=-16384"));
  // Pages of the database file are read from a shared mapping of it instead of one read call
  // each, and stay current across transactions: the file changes only by checkpoints, which
  // never rewrite a page a reader's snapshot takes from the file. Pages in the WAL are still
  // read through the file layer.
  KR_RETURN_IF_ERROR(db->Exec("PRAGMA mmap_size=1073741824"));
  return db;
}

Db::~Db() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

Stmt Db::Prepare(const char* sql) { return Stmt(Cached(sql)); }

sqlite3_stmt* Db::Cached(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // A statement of ours that does not prepare is a programming error; fail loudly.
    throw std::runtime_error(std::string("store: cannot prepare: ") + sqlite3_errmsg(db_));
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

bool Db::CheckpointPassive(int* frames) {
  const int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, frames, nullptr);
  return rc == SQLITE_OK || rc == SQLITE_BUSY;
}

Status Db::Exec(const char* sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  sqlite3_free(error);
  return SqliteStatus(rc, db_);
}

}  // namespace dircli::store
