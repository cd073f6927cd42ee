// Store: one tree's embedded database on one connection, with the primitives the client operations are built from.
//
// A Store belongs to the thread whose connection pool opened it (store/connection_pool.h).
// Every client operation runs inside one Begin/Commit; a failure rolls everything back.
// Distinguished-name values are kept as the id of the entry they name, so they follow
// renames and moves and go when that entry goes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/status.h"
#include "dircli/store/schema.h"
#include "dircli/store/sqlite_db.h"
#include "dircli/unique_fd.h"

namespace dircli::store {

inline constexpr uint32_t kEntryPartitionRoot = 2u;  // entry.flags

// The store format this client reads and writes, kept in meta 'format' from a tree's creation.
// A change to the tables that a client of this format would misread takes the next number.
inline constexpr int64_t kStoreFormat = 1;

// The WAL frames after which a commit copies the WAL into the database file (Store::Open).
inline constexpr int kWalCheckpointFrames = 10000;

struct EntryRow {
  int64_t id = 0;
  int64_t parent = 0;  // 0 for the root
  std::string rdn;
  int64_t layout = 0;
  uint32_t flags = 0;
  uint32_t child_count = 0;
  uint32_t mtime = 0;
};

struct StoredValue {
  int64_t field = 0;
  std::string data;  // canonical bytes; empty for a distinguished name
  int64_t ref = 0;   // distinguished names: the entry named
};

uint32_t Now();

// A secondary index: its name and the statement that makes it when it is missing.
struct IndexDef {
  const char* name;
  const char* create;  // CREATE INDEX IF NOT EXISTS ...
  bool deferrable;     // a bulk load may leave it out until its end
};
std::span<const IndexDef> SecondaryIndexes();

// Whether values of a syntax carry a key (the case-ignore ones): the text lowered, without its
// outer blanks, kept beside the value and indexed by field.
bool KeyedSyntax(uint32_t syntax);

// A bulk load that leaves indexes out holds a shared lock on the file "<store>-load" while it
// runs (released when its process ends, however it ends). A store opened while no such load
// runs makes its missing indexes again: those of a load that was killed.
Result<UniqueFd> HoldBulkLoadLock(const std::string& store_path);
bool BulkLoadRunning(const std::string& store_path);

class Store {
 public:
  // Opens an existing store file, making its missing secondary indexes when no bulk load
  // runs (HoldBulkLoadLock). A store of a format other than 1 to kStoreFormat is refused with
  // KR_ERR_CONNECTION, unchanged.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);
  // Creates a new store file with the tables and the base schema; the caller commits.
  static Result<std::unique_ptr<Store>> Create(const std::string& path, const std::string& tree);

  const std::string& path() const { return path_; }
  Db& db() { return *db_; }

  Status Begin(bool write);
  Status Commit();
  void Rollback();
  bool in_transaction() const { return in_txn_; }

  // The schema as of this transaction.
  Result<const Schema*> CurrentSchema();
  // The schema the last transaction that asked for it read, outside any transaction; null when
  // a rolled-back change dropped it. It is the tree's while no transaction has committed since.
  const Schema* LastSchema() const { return schema_.get(); }
  Status SchemaChanged();

  // The secondary indexes, inside a write transaction: drops the deferrable ones, and makes
  // every one that is missing.
  Status DropDeferrableIndexes();
  Status CreateMissingIndexes();
  // Whether some secondary index is missing (outside a transaction, or inside any).
  Result<bool> IndexesMissing();
  // Whether the (field, key, entry) index is there, as of this transaction: a bulk load may
  // leave it out until its end.
  Result<bool> KeyIndexPresent();
  // Roughly how many entries the tree holds (the highest id): cheap at any size.
  Result<int64_t> EntryCountEstimate();

  Result<EntryRow> Root();
  Result<int64_t> RootId();  // the root never changes, so its id is kept
  Result<EntryRow> ById(int64_t id);
  // The child of parent with this relative name; KR_ERR_ENTRY_NOT_FOUND when none.
  Result<EntryRow> Child(int64_t parent, std::string_view rdn);
  // The same into *row, reusing its storage (walking down a name).
  Status ChildInto(int64_t parent, std::string_view rdn, EntryRow* row);
  // The most relative names Descend looks up in one statement.
  static constexpr size_t kMaxDescent = 8;
  // Walks down from parent through names (root side first, at most kMaxDescent) in one
  // statement: rows[i] is the entry names[i] stands for. The last row is complete; the rows
  // before it hold id, parent and rdn, and their layout only when with_layouts is set.
  // KR_ERR_ENTRY_NOT_FOUND when some name is missing, without saying which (one name at a
  // time says that).
  Status Descend(int64_t parent, std::span<const std::string_view> names, bool with_layouts,
                 std::span<EntryRow> rows);
  Result<std::string> DnOf(int64_t id);
  // Whether ancestor is entry itself or one of its parents.
  Result<bool> IsWithin(int64_t entry, int64_t ancestor);

  // An entry's "Object Class" values are its layout and every layout that one is based on.
  // Entries added through the client hold them in their layout alone; the root, organisation
  // and administrator a tree is created with hold them as rows too, which are read as they
  // stand. Either way the values read are the same.
  Status LoadValues(int64_t entry, std::vector<StoredValue>* out);
  // The same for an entry read in this transaction, while it holds at most most_values values
  // of at most most_bytes bytes in all; false, with part of them in *out, when it holds more.
  Result<bool> LoadValuesWithin(const EntryRow& entry, size_t most_values, size_t most_bytes,
                                std::vector<StoredValue>* out);
  Status LoadFieldValues(int64_t entry, int64_t field, std::vector<StoredValue>* out);
  Result<bool> HasField(int64_t entry, int64_t field);
  Status ReplaceField(int64_t entry, int64_t field, const std::vector<StoredValue>& values);
  // The values of a field the entry does not hold yet (a new entry's), without replacing.
  Status InsertValues(int64_t entry, int64_t field, const std::vector<StoredValue>& values);
  // One field's values for InsertNewValues; seq counts from 0 in the order given.
  struct FieldRows {
    int64_t field = 0;
    std::span<const StoredValue> values;
  };
  // The values of every field of a new entry, which holds none yet: many rows per statement.
  Status InsertNewValues(int64_t entry, std::span<const FieldRows> fields);

  Result<int64_t> InsertEntry(int64_t parent, std::string_view rdn, int64_t layout, uint32_t flags);
  // InsertEntry without raising the parent's child_count: the caller counts the children it
  // adds and raises the counts with AddChildCount before the transaction commits.
  Result<int64_t> InsertEntryUncounted(int64_t parent, std::string_view rdn, int64_t layout,
                                       uint32_t flags);
  Status AddChildCount(int64_t entry, int64_t added);
  Status DeleteEntry(const EntryRow& entry);
  Status SetParentAndName(const EntryRow& entry, int64_t parent, std::string_view rdn);
  Status Touch(int64_t entry);

  Result<std::string> PasswordHash(int64_t entry);  // empty when none
  Status SetPasswordHash(int64_t entry, std::string_view hash);

  // Integer settings in the meta table (keys listed in kr_dircli.h); fallback when unset or
  // not an integer.
  Result<int64_t> MetaInt(std::string_view key, int64_t fallback);
  Status SetMetaInt(std::string_view key, int64_t value);

  // Failed password attempts on an entry since its last success (password.cpp).
  struct PasswordFailures {
    int64_t count = 0;
    int64_t first = 0;  // seconds since 1970 of the first and the last failure counted
    int64_t last = 0;
  };
  Result<PasswordFailures> LoadPasswordFailures(int64_t entry);
  Status SavePasswordFailures(int64_t entry, const PasswordFailures& failures);  // count 0 forgets

 private:
  Store(std::string path, std::unique_ptr<Db> db) : path_(std::move(path)), db_(std::move(db)) {}
  // The store's meta 'format' against kStoreFormat; no key is format 1.
  Status CheckFormat();
  // Makes the missing secondary indexes when no bulk load runs; best effort.
  void RestoreIndexes();
  // Whether the values of a field carry keys.
  Result<bool> FieldKeyed(int64_t field);
  // The "Object Class" values of an entry as its layout gives them; none when there is no entry.
  Status LayoutClasses(int64_t entry, const Schema& schema, std::vector<StoredValue>* out);
  static void AppendLayoutClasses(int64_t layout, const Schema& schema,
                                  std::vector<StoredValue>* out);
  // LoadValues and LoadValuesWithin: layout, when given, is the entry's.
  Result<bool> LoadValuesUpTo(int64_t entry, const int64_t* layout, size_t most_values,
                              size_t most_bytes, std::vector<StoredValue>* out);
  Status LoadSchema(int64_t generation);

  std::string path_;
  std::unique_ptr<Db> db_;
  std::unique_ptr<Schema> schema_;
  bool in_txn_ = false;
  bool write_txn_ = false;
  int64_t root_id_ = 0;
  unsigned schema_data_version_ = 0;
};

}  // namespace dircli::store
