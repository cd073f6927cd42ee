// Db and Stmt: owners of one SQLite connection and its statements, prepared once per connection.
//
// A Db belongs to one thread (the connection pool hands each thread its own). Statements are
// cached by the address of their SQL text, which must be a string with static storage.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dircli/status.h"
#include "dircli/store/store_vfs.h"

namespace dircli::store {

// How long a connection waits for another writer's lock unless the store's "busy_timeout_ms"
// setting says otherwise (Store::Open).
inline constexpr int kDefaultBusyTimeoutMs = 10000;

// One use of a prepared statement: binds, steps and resets it when it goes out of scope.
class Stmt {
 public:
  // rebinds_all: every use binds every parameter, so bindings need not be cleared after it.
  explicit Stmt(sqlite3_stmt* stmt, bool rebinds_all = false) : stmt_(stmt), clear_(!rebinds_all) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() {
    sqlite3_reset(stmt_);
    if (clear_) sqlite3_clear_bindings(stmt_);
  }

  Stmt& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Stmt& Bind(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Text the caller keeps unchanged until this use ends: bound without a copy.
  Stmt& BindStatic(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  // Bytes the caller keeps unchanged until this use ends: bound without a copy.
  Stmt& BindStaticBlob(int i, std::string_view v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Stmt& BindBlob(int i, std::string_view v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindNull(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
  }

  // True while a row is there; false at the end. A failure is kept for status().
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) rc_ = rc;
    return false;
  }
  // Runs a statement that returns no rows.
  Status Run() {
    while (Step()) {
    }
    return status();
  }
  Status status() const;

  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string_view Text(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    return p ? std::string_view(reinterpret_cast<const char*>(p),
                                static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string_view();
  }
  std::string_view Blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    return p ? std::string_view(static_cast<const char*>(p),
                                static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string_view();
  }

 private:
  sqlite3_stmt* stmt_;
  bool clear_;
  int rc_ = SQLITE_OK;
};

class Db {
 public:
  // Opens an existing database file (create = false) or a new one; owner-only files.
  static Result<std::unique_ptr<Db>> Open(const std::string& path, bool create);
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // The cached statement for sql (static storage), ready to bind.
  Stmt Prepare(const char* sql);
  // The same for a statement whose every use binds all its parameters (see Stmt).
  Stmt PrepareRebound(const char* sql) { return Stmt(Cached(sql), true); }
  // Runs SQL text with no parameters (schema, pragmas, transaction control).
  Status Exec(const char* sql);
  sqlite3* raw() const { return db_; }
  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }
  // Rows every statement of this connection changed since it opened: equal counts around some
  // work mean it wrote nothing.
  int64_t TotalChanges() const { return sqlite3_total_changes64(db_); }
  // One passive checkpoint: copies the WAL frames no reader still needs into the database
  // file, waiting for no one. False when it failed, not when readers held frames back; *frames,
  // when given, learns the frames in the WAL (-1 after a failure).
  bool CheckpointPassive(int* frames = nullptr);
  // The WAL index header as it stands (store_vfs.h): equal stamps taken around a transaction
  // mean it saw the tree as it was at the first.
  std::optional<WalStamp> Stamp() const { return ReadWalStamp(file_); }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3_stmt* Cached(const char* sql);
  sqlite3* db_;
  StoreFile* file_ = nullptr;  // the main database file, owned by db_
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// The status of a SQLite result: out of memory, an existing entry (constraints), a busy tree
// (another writer's lock outlasted the wait), a full disk, else a store failure; the detail is
// SQLite's message.
Status SqliteStatus(int rc, sqlite3* db);

}  // namespace dircli::store
