// The store's tables, its creation with the base schema, transactions, the schema cache and the entry primitives.
//
// Tables (one database file per tree):
//
//   meta(key TEXT PRIMARY KEY, value)                         store format (kStoreFormat),
//                                                             tree name, schema generation,
//                                                             settings (password back-off,
//                                                             the wait for another writer)
//   layout(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOCASE, flags INTEGER)
//   layout_item(layout, list 0-4, seq, name NOCASE)           the five item lists, in order
//   field_type(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOCASE, flags, syntax, lower_limit,
//              upper_limit)                                   upper_limit 0 = none
//   entry(id INTEGER PRIMARY KEY, parent, rdn NOCASE, layout, flags, child_count, mtime)
//     UNIQUE (parent, rdn): lookup by parent and name, and listings in name order
//     (parent, layout, rdn)*: listings of one base layout
//     (parent, rdn) WHERE child_count > 0: the sub-containers of a container, so a subtree
//     search that narrows by name or layout need not read every child
//   value(entry, field, seq, data BLOB, ref, key BLOB)        PRIMARY KEY (entry, field, seq)
//     ref: the entry a distinguished-name value names, indexed so removal finds the values
//     key: of case-ignore strings (KeyedSyntax) the text lowered without its outer blanks,
//     NULL for the others
//     (field, key, entry) WHERE key IS NOT NULL*: the entries whose values of a field have a
//     key or a key prefix (searches), one field's keys of many entries in key order (ordered
//     walks); values without a key (most of them: class names, numbers, addresses) stay out
//   stream(entry, field, data BLOB)                           the content of stream fields
//   credential(entry PRIMARY KEY, hash)                       the entry's password hash; no
//                                                             read of fields returns it
//   password_failure(entry PRIMARY KEY, count, first, last)   failed password attempts since the
//                                                             last success, for the back-off
//
// Every index but the unique (parent, rdn) is secondary (kSecondaryIndexes): a store that
// opens without one makes it again. A bulk load of many entries into a small tree leaves
// those marked * out while it runs and makes them at its end, sorting once instead of
// inserting into them entry by entry.
//
// New stores use 2048-byte pages: a durable add rewrites about a dozen pages, each checksummed,
// written and synced whole, and the sync of a commit costs more the more blocks it covers;
// smaller pages make that cheaper still but every b-tree deeper, which bulk loads and walks
// pay for. Stores made with other page sizes open as they are.
#include "dircli/store/store.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "dircli/names.h"
#include "dircli/store/base_schema.h"

namespace dircli::store {

namespace {

constexpr const char* kCreateTables = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE layout(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                    flags INTEGER NOT NULL);
CREATE TABLE layout_item(layout INTEGER NOT NULL, list INTEGER NOT NULL, seq INTEGER NOT NULL,
                         name TEXT NOT NULL COLLATE NOCASE,
                         PRIMARY KEY(layout, list, seq)) WITHOUT ROWID;
CREATE INDEX layout_item_by_name ON layout_item(name);
CREATE TABLE field_type(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                        flags INTEGER NOT NULL, syntax INTEGER NOT NULL,
                        lower_limit INTEGER NOT NULL, upper_limit INTEGER NOT NULL);
CREATE TABLE entry(id INTEGER PRIMARY KEY, parent INTEGER, rdn TEXT NOT NULL COLLATE NOCASE,
                   layout INTEGER NOT NULL, flags INTEGER NOT NULL,
                   child_count INTEGER NOT NULL DEFAULT 0, mtime INTEGER NOT NULL);
CREATE UNIQUE INDEX entry_by_name ON entry(parent, rdn);
CREATE TABLE value(entry INTEGER NOT NULL, field INTEGER NOT NULL, seq INTEGER NOT NULL,
                   data BLOB, ref INTEGER, key BLOB, PRIMARY KEY(entry, field, seq)) WITHOUT ROWID;
CREATE TABLE stream(entry INTEGER NOT NULL, field INTEGER NOT NULL, data BLOB NOT NULL,
                    PRIMARY KEY(entry, field)) WITHOUT ROWID;
CREATE TABLE credential(entry INTEGER PRIMARY KEY, hash TEXT NOT NULL);
CREATE TABLE password_failure(entry INTEGER PRIMARY KEY, count INTEGER NOT NULL, first INTEGER NOT NULL,
                              last INTEGER NOT NULL);
)sql";

// The secondary indexes, each made again from its table whenever it is missing (SecondaryIndexes).
// clang-format off
constexpr IndexDef kSecondaryIndexes[] = {
    {"entry_by_layout", "CREATE INDEX IF NOT EXISTS entry_by_layout ON entry(parent, layout, rdn)", true},
    {"entry_with_children",
     "CREATE INDEX IF NOT EXISTS entry_with_children ON entry(parent, rdn) WHERE child_count > 0", false},
    {"value_by_ref", "CREATE INDEX IF NOT EXISTS value_by_ref ON value(ref) WHERE ref IS NOT NULL", false},
    {"value_key", "CREATE INDEX IF NOT EXISTS value_key ON value(field, key, entry) WHERE key IS NOT NULL", true},
};
// clang-format on

constexpr const char* kEntryColumns = "id, parent, rdn, layout, flags, child_count, mtime";

// Fills a row in place from the columns of kEntryColumns, starting at column first, so a
// row walked down a name keeps its name's storage.
void FillRow(const Stmt& s, EntryRow* row, int first = 0) {
  row->id = s.Int(first);
  row->parent = s.Int(first + 1);  // NULL reads as 0: the root
  row->rdn.assign(s.Text(first + 2));
  row->layout = s.Int(first + 3);
  row->flags = static_cast<uint32_t>(s.Int(first + 4));
  row->child_count = static_cast<uint32_t>(s.Int(first + 5));
  row->mtime = static_cast<uint32_t>(s.Int(first + 6));
}

// Descend's statements by depth n and by whether the rows before the last carry their layout:
//
//   SELECT e1.id, e1.rdn[, e1.layout], ..., en.<kEntryColumns>
//   FROM entry AS e1 CROSS JOIN entry AS e2 ...
//   WHERE e1.parent = ?1 AND e1.rdn = ?2 AND e2.parent = e1.id AND e2.rdn = ?3 ...
//
// CROSS JOIN fixes the order, root side first, so each name is one search of entry_by_name
// (without the layouts, of that index alone). The texts live as long as the process, as the
// statement cache needs.
const char* DescendSql(size_t depth, bool with_layouts) {
  static const auto texts = [] {
    std::array<std::array<std::string, 2>, Store::kMaxDescent + 1> t;
    for (size_t n = 1; n <= Store::kMaxDescent; ++n) {
      for (int layouts = 0; layouts < 2; ++layouts) {
        std::string select, from, where;
        for (size_t i = 1; i <= n; ++i) {
          const std::string e = "e" + std::to_string(i);
          if (i < n) {
            select += e + ".id, " + e + ".rdn, " + (layouts ? e + ".layout, " : std::string());
          } else {
            select += e + ".id, " + e + ".parent, " + e + ".rdn, " + e + ".layout, " + e +
                      ".flags, " + e + ".child_count, " + e + ".mtime";
          }
          from += (i == 1 ? "entry AS " : " CROSS JOIN entry AS ") + e;
          where += (i == 1 ? e + ".parent = ?1"
                           : " AND " + e + ".parent = e" + std::to_string(i - 1) + ".id") +
                   " AND " + e + ".rdn = ?" + std::to_string(i + 1);
        }
        t[n][layouts] = "SELECT " + select + " FROM " + from + " WHERE " + where;
      }
    }
    return t;
  }();
  return texts[depth][with_layouts ? 1 : 0].c_str();
}

EntryRow RowOf(const Stmt& s) {
  EntryRow row;
  FillRow(s, &row);
  return row;
}

// Inserts of new rows say OR FAIL: a failing single-row insert writes nothing either way, and
// without OR ABORT SQLite keeps no statement journal, which would copy every page the insert
// touches. Multi-row inserts of values: ?1 is the entry, then field, seq, data, ref and key per row;
// their keys begin with a new entry's id, so they cannot collide. The texts live as long as the
// process, as the statement cache needs.
constexpr size_t kMaxValueRows = 32;

const char* ValueInsertSql(size_t rows) {
  static const std::array<std::string, kMaxValueRows + 1> texts = [] {
    std::array<std::string, kMaxValueRows + 1> t;
    for (size_t n = 1; n <= kMaxValueRows; ++n) {
      std::string& sql = t[n];
      sql = "INSERT OR FAIL INTO value(entry, field, seq, data, ref, key) VALUES";
      for (size_t i = 0; i < n; ++i) {
        size_t p = 2 + 5 * i;
        sql += (i ? ", (?1, ?" : " (?1, ?") + std::to_string(p) + ", ?" + std::to_string(p + 1) +
               ", ?" + std::to_string(p + 2) + ", ?" + std::to_string(p + 3) + ", ?" +
               std::to_string(p + 4) + ")";
      }
    }
    return t;
  }();
  return texts[rows].c_str();
}

// The key of a value of a case-ignore string: its text lowered without its outer blanks.
void ValueKey(std::string_view data, std::string* key) {
  key->clear();
  AppendLower(key, TrimView(data));
}

// The key column of a value of a field of this syntax: bound as bytes, or NULL.
void BindKey(Stmt& s, int i, bool keyed, std::string_view data, std::string& key) {
  if (!keyed) {
    s.BindNull(i);
    return;
  }
  ValueKey(data, &key);
  s.BindBlob(i, key);
}

Status NotFound(std::string_view what) {
  return Status::Error(KR_ERR_ENTRY_NOT_FOUND, std::string(what) + " not found");
}

}  // namespace

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

std::span<const IndexDef> SecondaryIndexes() { return kSecondaryIndexes; }

Result<UniqueFd> HoldBulkLoadLock(const std::string& store_path) {
  const std::string lock = store_path + "-load";
  UniqueFd fd(::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return Status::Error(KR_ERR_STORE_FAILURE, "cannot open " + lock);
  if (::flock(fd.get(), LOCK_SH) != 0)
    return Status::Error(KR_ERR_STORE_FAILURE, "cannot lock " + lock);
  return fd;
}

bool BulkLoadRunning(const std::string& store_path) {
  UniqueFd fd(::open((store_path + "-load").c_str(), O_RDONLY | O_CLOEXEC));
  // No file: no load ever ran. A file that cannot be read cannot tell, so it counts as running.
  if (!fd) return errno != ENOENT;
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;  // the lock goes with the descriptor
}

// Class names are left out: a filter on "Object Class" reads the layouts' index instead, and
// four keys of every entry's layout ancestry would make each add write four more index pages.
bool KeyedSyntax(uint32_t syntax) { return syntax == KR_SYN_CI_STRING; }

Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  KR_ASSIGN_OR_RETURN(auto db, Db::Open(path, false));
  std::unique_ptr<Store> store(new Store(path, std::move(db)));
  // Before anything that may write: a store this client cannot read is left as it is.
  KR_RETURN_IF_ERROR(store->CheckFormat());
  // How long this connection waits for another writer; a setting that is no wait keeps the default.
  auto wait = store->MetaInt("busy_timeout_ms", kDefaultBusyTimeoutMs);
  if (wait.ok() && *wait >= 0) {
    sqlite3_busy_timeout(store->db().raw(), static_cast<int>(std::min<int64_t>(*wait, INT32_MAX)));
  }
  // The commit that crosses this many WAL frames copies them into the database file and syncs
  // it too. A durable modify adds two or three frames, so at SQLite's 1000 every few hundredth
  // modify paid two more syncs and wrote back each page it had changed; at kWalCheckpointFrames
  // the extra syncs come ten times more rarely, and a page changed by many commits in between
  // is written back once.
  KR_RETURN_IF_ERROR(store->db().Exec(
      ("PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointFrames)).c_str()));
  store->RestoreIndexes();
  return store;
}

Status Store::CheckFormat() {
  // A store without the key is of format 1, and is read as it is: writing the key on opening
  // would make a read a write, and a client of a later format reads such stores all the same.
  Stmt s = db_->Prepare("SELECT value, typeof(value) = 'integer' FROM meta WHERE key = 'format'");
  if (!s.Step()) return s.status();
  const int64_t format = s.Int(1) ? s.Int(0) : 0;
  if (format >= 1 && format <= kStoreFormat) return Status::Ok();
  if (format > kStoreFormat) {
    return Status::Error(KR_ERR_CONNECTION, "store " + path_ + ": the store's format " +
                                                std::to_string(format) +
                                                " is newer than this client reads (" +
                                                std::to_string(kStoreFormat) + ")");
  }
  return Status::Error(KR_ERR_CONNECTION, "store " + path_ + ": the store's format '" +
                                              std::string(s.Text(0)) + "' is not a format number");
}

Result<bool> Store::KeyIndexPresent() {
  Stmt s = db_->Prepare(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'value_key')");
  if (!s.Step())
    return s.status().ok() ? Status::Error(KR_ERR_STORE_FAILURE, "store: no key index state")
                           : s.status();
  return s.Int(0) == 1;
}

void Store::RestoreIndexes() {
  auto missing = IndexesMissing();
  if (!missing.ok() || !*missing || BulkLoadRunning(path_)) return;
  // A store whose indexes cannot be made now (another writer holds it too long) still answers
  // every query, only slower; the next opening tries again.
  if (!Begin(true).ok()) return;
  if (CreateMissingIndexes().ok() && Commit().ok()) return;
  Rollback();
}

Result<std::unique_ptr<Store>> Store::Create(const std::string& path, const std::string& tree) {
  KR_ASSIGN_OR_RETURN(auto db, Db::Open(path, true));
  std::unique_ptr<Store> store(new Store(path, std::move(db)));
  Db& d = store->db();
  // The page size of a database in WAL mode is fixed, so the empty file leaves WAL mode while
  // its size changes.
  KR_RETURN_IF_ERROR(d.Exec("PRAGMA journal_mode=DELETE"));
  KR_RETURN_IF_ERROR(d.Exec("PRAGMA page_size=2048"));
  KR_RETURN_IF_ERROR(d.Exec("VACUUM"));
  KR_RETURN_IF_ERROR(d.Exec("PRAGMA journal_mode=WAL"));
  KR_RETURN_IF_ERROR(store->Begin(true));
  KR_RETURN_IF_ERROR(d.Exec(kCreateTables));
  KR_RETURN_IF_ERROR(store->CreateMissingIndexes());
  KR_RETURN_IF_ERROR(store->SetMetaInt("format", kStoreFormat));
  KR_RETURN_IF_ERROR(
      d.Prepare("INSERT INTO meta(key, value) VALUES('tree', ?1)").Bind(1, tree).Run());
  KR_RETURN_IF_ERROR(d.Exec("INSERT INTO meta(key, value) VALUES('schema_generation', 1)"));
  for (const BaseFieldType& f : BaseFieldTypes()) {
    KR_RETURN_IF_ERROR(d.Prepare("INSERT INTO field_type(name, flags, syntax, lower_limit, "
                                 "upper_limit) VALUES(?1, ?2, ?3, 0, ?4)")
                           .Bind(1, f.name)
                           .Bind(2, f.flags)
                           .Bind(3, f.syntax)
                           .Bind(4, f.upper)
                           .Run());
  }
  for (const BaseLayout& l : BaseLayouts()) {
    KR_RETURN_IF_ERROR(d.Prepare("INSERT INTO layout(name, flags) VALUES(?1, ?2)")
                           .Bind(1, l.name)
                           .Bind(2, l.flags)
                           .Run());
    int64_t id = d.LastInsertId();
    const std::span<const std::string_view> lists[5] = {l.based_on, l.containment, l.naming,
                                                        l.mandatory, l.optional};
    for (int list = 0; list < 5; ++list) {
      int seq = 0;
      for (std::string_view item : lists[list]) {
        KR_RETURN_IF_ERROR(d.Prepare("INSERT INTO layout_item(layout, list, seq, name) "
                                     "VALUES(?1, ?2, ?3, ?4)")
                               .Bind(1, id)
                               .Bind(2, list)
                               .Bind(3, seq++)
                               .Bind(4, item)
                               .Run());
      }
    }
  }
  KR_ASSIGN_OR_RETURN(const Schema* schema, store->CurrentSchema());
  const LayoutDef* root_layout = schema->Layout(kTreeRootLayout);
  if (!root_layout) return Status::Error(KR_ERR_STORE_FAILURE, "base schema lacks the tree root");
  KR_RETURN_IF_ERROR(d.Prepare("INSERT INTO entry(parent, rdn, layout, flags, mtime) "
                               "VALUES(NULL, ?1, ?2, ?3, ?4)")
                         .Bind(1, kRootName)
                         .Bind(2, root_layout->id)
                         .Bind(3, kEntryPartitionRoot)
                         .Bind(4, Now())
                         .Run());
  // The root stores its classes as rows, as the organisation and administrator that
  // tree_init.cpp adds do; they are what its layout gives, and LoadValues reads rows as they stand.
  if (const FieldTypeDef* oc = schema->Field("Object Class")) {
    std::vector<StoredValue> classes;
    for (const std::string& c : root_layout->ancestry) classes.push_back({oc->id, c, 0});
    KR_RETURN_IF_ERROR(store->ReplaceField(d.LastInsertId(), oc->id, classes));
  }
  return store;
}

Status Store::Begin(bool write) {
  // Prepared once: transaction control runs on every operation. A deferred BEGIN takes no
  // lock: the read lock comes with the first statement and goes with COMMIT, once per read.
  KR_RETURN_IF_ERROR((write ? db_->Prepare("BEGIN IMMEDIATE") : db_->Prepare("BEGIN")).Run());
  in_txn_ = true;
  write_txn_ = write;
  return Status::Ok();
}

Status Store::Commit() {
  in_txn_ = false;
  // The data version moves with this connection's own commits too. A schema that was current
  // in this transaction's snapshot, and that no write of it changed (SchemaChanged drops it),
  // is the store's right after the commit: kept under the new version, the next operation
  // need not read the generation again.
  unsigned version = 0;
  const bool schema_current =
      write_txn_ && schema_ &&
      sqlite3_file_control(db_->raw(), "main", SQLITE_FCNTL_DATA_VERSION, &version) ==
          SQLITE_OK &&
      version == schema_data_version_;
  Status s = db_->Prepare("COMMIT").Run();
  if (!s.ok()) {
    (void)db_->Prepare("ROLLBACK").Run();
    return s;
  }
  if (schema_current &&
      sqlite3_file_control(db_->raw(), "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK)
    schema_data_version_ = version;
  return s;
}

void Store::Rollback() {
  if (!in_txn_) return;
  in_txn_ = false;
  (void)db_->Prepare("ROLLBACK").Run();
  // A rolled-back schema change must not survive in the cache. A read changed nothing, so
  // the schema it saw stays good (a read that fails, say on a missing entry, must not cost
  // the next operation a reload of the schema).
  if (write_txn_) schema_.reset();
}

Result<const Schema*> Store::CurrentSchema() {
  // Once this transaction holds its snapshot, an unchanged data version means an unchanged
  // store, so the schema kept is still the store's and the generation need not be read.
  unsigned data_version = 0;
  bool snapshot = sqlite3_txn_state(db_->raw(), "main") != SQLITE_TXN_NONE;
  if (snapshot) sqlite3_file_control(db_->raw(), "main", SQLITE_FCNTL_DATA_VERSION, &data_version);
  if (schema_ && snapshot && data_version == schema_data_version_) return schema_.get();
  int64_t generation = 0;
  {
    Stmt s = db_->Prepare("SELECT value FROM meta WHERE key = 'schema_generation'");
    if (!s.Step()) {
      KR_RETURN_IF_ERROR(s.status());
      return Status::Error(KR_ERR_STORE_FAILURE, "store has no schema generation");
    }
    generation = s.Int(0);
  }
  if (!schema_ || schema_->generation != generation) KR_RETURN_IF_ERROR(LoadSchema(generation));
  sqlite3_file_control(db_->raw(), "main", SQLITE_FCNTL_DATA_VERSION, &data_version);
  schema_data_version_ = data_version;
  return schema_.get();
}

Status Store::LoadSchema(int64_t generation) {
  auto schema = std::make_unique<Schema>();
  schema->generation = generation;
  {
    Stmt s = db_->Prepare("SELECT id, name, flags FROM layout ORDER BY name");
    while (s.Step()) {
      LayoutDef l;
      l.id = s.Int(0);
      l.name = std::string(s.Text(1));
      l.flags = static_cast<uint32_t>(s.Int(2));
      schema->layouts.push_back(std::move(l));
    }
    KR_RETURN_IF_ERROR(s.status());
  }
  std::unordered_map<int64_t, size_t> index;
  for (size_t i = 0; i < schema->layouts.size(); ++i) index[schema->layouts[i].id] = i;
  {
    Stmt s = db_->Prepare("SELECT layout, list, name FROM layout_item ORDER BY layout, list, seq");
    while (s.Step()) {
      auto it = index.find(s.Int(0));
      int64_t list = s.Int(1);
      if (it == index.end() || list < 0 || list > 4) continue;
      schema->layouts[it->second].lists[list].emplace_back(s.Text(2));
    }
    KR_RETURN_IF_ERROR(s.status());
  }
  {
    Stmt s = db_->Prepare(
        "SELECT id, name, flags, syntax, lower_limit, upper_limit FROM field_type ORDER BY name");
    while (s.Step()) {
      FieldTypeDef f;
      f.id = s.Int(0);
      f.name = std::string(s.Text(1));
      f.flags = static_cast<uint32_t>(s.Int(2));
      f.syntax = static_cast<uint32_t>(s.Int(3));
      f.lower = static_cast<uint32_t>(s.Int(4));
      f.upper = static_cast<uint32_t>(s.Int(5));
      schema->field_types.push_back(std::move(f));
    }
    KR_RETURN_IF_ERROR(s.status());
  }
  schema->Compile();
  schema_ = std::move(schema);
  return Status::Ok();
}

Status Store::DropDeferrableIndexes() {
  for (const IndexDef& index : kSecondaryIndexes) {
    if (!index.deferrable) continue;
    KR_RETURN_IF_ERROR(db_->Exec(("DROP INDEX IF EXISTS " + std::string(index.name)).c_str()));
  }
  return Status::Ok();
}

Status Store::CreateMissingIndexes() {
  for (const IndexDef& index : kSecondaryIndexes) KR_RETURN_IF_ERROR(db_->Exec(index.create));
  return Status::Ok();
}

Result<bool> Store::IndexesMissing() {
  static const std::string sql = [] {
    std::string text =
        "SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN (";
    const char* separator = "'";
    for (const IndexDef& index : kSecondaryIndexes) {
      text += separator + std::string(index.name) + "'";
      separator = ", '";
    }
    return text + ")) < " + std::to_string(std::size(kSecondaryIndexes));
  }();
  Stmt s = db_->Prepare(sql.c_str());
  if (!s.Step())
    return s.status().ok() ? Status::Error(KR_ERR_STORE_FAILURE, "store: no index count")
                           : s.status();
  return s.Int(0) != 0;
}

Result<int64_t> Store::EntryCountEstimate() {
  Stmt s = db_->Prepare("SELECT max(id) FROM entry");
  if (!s.Step())
    return s.status().ok() ? Status::Error(KR_ERR_STORE_FAILURE, "store: no entry count")
                           : s.status();
  return s.Int(0);
}

Status Store::SchemaChanged() {
  schema_.reset();
  return db_->Exec("UPDATE meta SET value = value + 1 WHERE key = 'schema_generation'");
}

Result<EntryRow> Store::Root() {
  if (root_id_ != 0) return ById(root_id_);
  static const std::string sql =
      std::string("SELECT ") + kEntryColumns + " FROM entry WHERE parent IS NULL";
  Stmt s = db_->Prepare(sql.c_str());
  if (s.Step()) {
    EntryRow root = RowOf(s);
    root_id_ = root.id;
    return root;
  }
  KR_RETURN_IF_ERROR(s.status());
  return Status::Error(KR_ERR_STORE_FAILURE, "store has no root");
}

Result<int64_t> Store::RootId() {
  if (root_id_ != 0) return root_id_;
  KR_ASSIGN_OR_RETURN(EntryRow root, Root());
  return root.id;
}

Result<EntryRow> Store::ById(int64_t id) {
  static const std::string sql =
      std::string("SELECT ") + kEntryColumns + " FROM entry WHERE id = ?1";
  Stmt s = db_->PrepareRebound(sql.c_str());
  s.Bind(1, id);
  if (s.Step()) return RowOf(s);
  KR_RETURN_IF_ERROR(s.status());
  return NotFound("entry");
}

Result<EntryRow> Store::Child(int64_t parent, std::string_view rdn) {
  EntryRow row;
  KR_RETURN_IF_ERROR(ChildInto(parent, rdn, &row));
  return row;
}

Status Store::ChildInto(int64_t parent, std::string_view rdn, EntryRow* row) {
  static const std::string sql =
      std::string("SELECT ") + kEntryColumns + " FROM entry WHERE parent = ?1 AND rdn = ?2";
  Stmt s = db_->PrepareRebound(sql.c_str());
  s.Bind(1, parent).BindStatic(2, rdn);  // rdn outlives s
  if (s.Step()) {
    FillRow(s, row);
    return Status::Ok();
  }
  KR_RETURN_IF_ERROR(s.status());
  return NotFound(rdn);
}

Status Store::Descend(int64_t parent, std::span<const std::string_view> names, bool with_layouts,
                      std::span<EntryRow> rows) {
  const size_t n = names.size();
  if (n == 0 || n > kMaxDescent || rows.size() < n) {
    return Status::Error(KR_ERR_STORE_FAILURE, "store: descent of " + std::to_string(n) + " names");
  }
  Stmt s = db_->PrepareRebound(DescendSql(n, with_layouts));
  s.Bind(1, parent);
  for (size_t i = 0; i < n; ++i)
    s.BindStatic(static_cast<int>(i) + 2, names[i]);  // names outlive s
  if (!s.Step()) {
    KR_RETURN_IF_ERROR(s.status());
    return NotFound(n == 1 ? names[0] : std::string_view("a name on the way"));
  }
  int col = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    EntryRow& row = rows[i];
    row.parent = i == 0 ? parent : rows[i - 1].id;
    row.id = s.Int(col++);
    row.rdn.assign(s.Text(col++));
    row.layout = with_layouts ? s.Int(col++) : 0;
    row.flags = row.child_count = row.mtime = 0;
  }
  FillRow(s, &rows[n - 1], col);
  return Status::Ok();
}

Result<std::string> Store::DnOf(int64_t id) {
  std::string dn;
  for (int depth = 0; depth < 256; ++depth) {
    Stmt s = db_->Prepare("SELECT parent, rdn FROM entry WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step()) {
      KR_RETURN_IF_ERROR(s.status());
      return NotFound("entry");
    }
    if (s.IsNull(0)) return dn.empty() ? std::string(kRootName) : dn;
    if (!dn.empty()) dn += '.';
    dn += s.Text(1);
    id = s.Int(0);
  }
  return Status::Error(KR_ERR_STORE_FAILURE, "entry parents form a cycle");
}

Result<bool> Store::IsWithin(int64_t entry, int64_t ancestor) {
  for (int depth = 0; depth < 256 && entry != 0; ++depth) {
    if (entry == ancestor) return true;
    Stmt s = db_->Prepare("SELECT parent FROM entry WHERE id = ?1");
    s.Bind(1, entry);
    if (!s.Step()) {
      KR_RETURN_IF_ERROR(s.status());
      return false;
    }
    entry = s.IsNull(0) ? 0 : s.Int(0);
  }
  return false;
}

Status Store::LayoutClasses(int64_t entry, const Schema& schema, std::vector<StoredValue>* out) {
  auto row = ById(entry);
  if (row.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return Status::Ok();  // no entry, no values
  KR_RETURN_IF_ERROR(row.status());
  AppendLayoutClasses(row->layout, schema, out);
  return Status::Ok();
}

void Store::AppendLayoutClasses(int64_t layout_id, const Schema& schema,
                                std::vector<StoredValue>* out) {
  if (const LayoutDef* layout = schema.LayoutById(layout_id)) {
    for (const std::string& name : layout->ancestry)
      out->push_back({schema.object_class_field, name, 0});
  }
}

Status Store::LoadValues(int64_t entry, std::vector<StoredValue>* out) {
  return LoadValuesUpTo(entry, nullptr, SIZE_MAX, SIZE_MAX, out).status();
}

Result<bool> Store::LoadValuesWithin(const EntryRow& entry, size_t most_values, size_t most_bytes,
                                     std::vector<StoredValue>* out) {
  return LoadValuesUpTo(entry.id, &entry.layout, most_values, most_bytes, out);
}

Result<bool> Store::LoadValuesUpTo(int64_t entry, const int64_t* layout, size_t most_values,
                                   size_t most_bytes, std::vector<StoredValue>* out) {
  const size_t first = out->size();
  Stmt s = db_->PrepareRebound(
      "SELECT field, data, ref FROM value WHERE entry = ?1 ORDER BY field, seq LIMIT ?2");
  // One row past the limit tells that there are more.
  s.Bind(1, entry).Bind(2, most_values < static_cast<size_t>(INT64_MAX)
                               ? static_cast<int64_t>(most_values) + 1
                               : int64_t{-1});
  size_t bytes = 0;
  while (s.Step()) {
    const std::string_view data = s.Blob(1);
    bytes += data.size();
    if (out->size() - first == most_values || bytes > most_bytes) return false;
    out->push_back({s.Int(0), std::string(data), s.IsNull(2) ? 0 : s.Int(2)});
  }
  KR_RETURN_IF_ERROR(s.status());
  KR_ASSIGN_OR_RETURN(const Schema* schema, CurrentSchema());
  const int64_t classes = schema->object_class_field;
  auto at = std::find_if(out->begin() + static_cast<ptrdiff_t>(first), out->end(),
                         [&](const StoredValue& v) { return v.field >= classes; });
  if (classes == 0 || (at != out->end() && at->field == classes)) return true;  // stored as rows
  std::vector<StoredValue> derived;
  if (layout) {
    AppendLayoutClasses(*layout, *schema, &derived);
  } else {
    KR_RETURN_IF_ERROR(LayoutClasses(entry, *schema, &derived));
  }
  out->insert(at, std::make_move_iterator(derived.begin()), std::make_move_iterator(derived.end()));
  return true;
}

Status Store::LoadFieldValues(int64_t entry, int64_t field, std::vector<StoredValue>* out) {
  const size_t first = out->size();
  Stmt s = db_->Prepare(
      "SELECT field, data, ref FROM value WHERE entry = ?1 AND field = ?2 ORDER BY seq");
  s.Bind(1, entry).Bind(2, field);
  while (s.Step()) out->push_back({s.Int(0), std::string(s.Blob(1)), s.IsNull(2) ? 0 : s.Int(2)});
  KR_RETURN_IF_ERROR(s.status());
  if (out->size() != first) return Status::Ok();
  KR_ASSIGN_OR_RETURN(const Schema* schema, CurrentSchema());
  return field == schema->object_class_field && field != 0 ? LayoutClasses(entry, *schema, out)
                                                           : Status::Ok();
}

Result<bool> Store::HasField(int64_t entry, int64_t field) {
  KR_ASSIGN_OR_RETURN(const Schema* schema, CurrentSchema());
  if (field == schema->object_class_field && field != 0) {
    auto row = ById(entry);
    if (row.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return false;
    KR_RETURN_IF_ERROR(row.status());
    return true;
  }
  Stmt s = db_->Prepare("SELECT 1 FROM value WHERE entry = ?1 AND field = ?2 LIMIT 1");
  s.Bind(1, entry).Bind(2, field);
  bool found = s.Step();
  KR_RETURN_IF_ERROR(s.status());
  return found;
}

Status Store::ReplaceField(int64_t entry, int64_t field, const std::vector<StoredValue>& values) {
  KR_RETURN_IF_ERROR(db_->Prepare("DELETE FROM value WHERE entry = ?1 AND field = ?2")
                         .Bind(1, entry)
                         .Bind(2, field)
                         .Run());
  return InsertValues(entry, field, values);
}

Status Store::InsertValues(int64_t entry, int64_t field, const std::vector<StoredValue>& values) {
  if (values.empty()) return Status::Ok();
  KR_ASSIGN_OR_RETURN(bool keyed, FieldKeyed(field));
  std::string key;
  int64_t seq = 0;
  for (const StoredValue& v : values) {
    Stmt s = db_->Prepare(
        "INSERT INTO value(entry, field, seq, data, ref, key) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    s.Bind(1, entry).Bind(2, field).Bind(3, seq++).BindBlob(4, v.data);
    if (v.ref) {
      s.Bind(5, v.ref);
    } else {
      s.BindNull(5);
    }
    BindKey(s, 6, keyed, v.data, key);
    KR_RETURN_IF_ERROR(s.Run());
  }
  return Status::Ok();
}

Status Store::InsertNewValues(int64_t entry, std::span<const FieldRows> fields) {
  struct Row {
    int64_t field, seq;
    const StoredValue* value;
    bool keyed;
  };
  std::array<Row, kMaxValueRows> rows;
  // Bound without copies until the flush runs; kept per thread so their room is reused.
  thread_local std::array<std::string, kMaxValueRows> keys;
  size_t n = 0;
  auto flush = [&]() -> Status {
    // Every parameter is bound on every use, and the values outlive it: no copies.
    Stmt s = db_->PrepareRebound(ValueInsertSql(n));
    s.Bind(1, entry);
    for (size_t i = 0; i < n; ++i) {
      int p = static_cast<int>(2 + 5 * i);
      s.Bind(p, rows[i].field).Bind(p + 1, rows[i].seq).BindStaticBlob(p + 2, rows[i].value->data);
      if (rows[i].value->ref) {
        s.Bind(p + 3, rows[i].value->ref);
      } else {
        s.BindNull(p + 3);
      }
      if (rows[i].keyed) {
        ValueKey(rows[i].value->data, &keys[i]);
        s.BindStaticBlob(p + 4, keys[i]);
      } else {
        s.BindNull(p + 4);
      }
    }
    n = 0;
    return s.Run();
  };
  KR_ASSIGN_OR_RETURN(const Schema* schema, CurrentSchema());
  for (const FieldRows& f : fields) {
    if (f.values.empty()) continue;
    const FieldTypeDef* def = schema->FieldById(f.field);
    const bool keyed = def && KeyedSyntax(def->syntax);
    int64_t seq = 0;
    for (const StoredValue& v : f.values) {
      rows[n++] = {f.field, seq++, &v, keyed};
      if (n == kMaxValueRows) KR_RETURN_IF_ERROR(flush());
    }
  }
  return n ? flush() : Status::Ok();
}

Result<bool> Store::FieldKeyed(int64_t field) {
  KR_ASSIGN_OR_RETURN(const Schema* schema, CurrentSchema());
  const FieldTypeDef* def = schema->FieldById(field);
  return def && KeyedSyntax(def->syntax);
}

Result<int64_t> Store::InsertEntry(int64_t parent, std::string_view rdn, int64_t layout,
                                   uint32_t flags) {
  KR_ASSIGN_OR_RETURN(int64_t id, InsertEntryUncounted(parent, rdn, layout, flags));
  KR_RETURN_IF_ERROR(AddChildCount(parent, 1));
  return id;
}

Result<int64_t> Store::InsertEntryUncounted(int64_t parent, std::string_view rdn, int64_t layout,
                                            uint32_t flags) {
  Stmt s = db_->PrepareRebound(
      "INSERT OR FAIL INTO entry(parent, rdn, layout, flags, mtime) VALUES(?1, ?2, ?3, ?4, ?5)");
  s.Bind(1, parent).BindStatic(2, rdn).Bind(3, layout).Bind(4, flags).Bind(
      5, Now());  // rdn outlives s
  Status st = s.Run();
  if (st.Is(KR_ERR_ENTRY_EXISTS))
    return Status::Error(KR_ERR_ENTRY_EXISTS, std::string(rdn) + " exists");
  KR_RETURN_IF_ERROR(st);
  return db_->LastInsertId();
}

Status Store::AddChildCount(int64_t entry, int64_t added) {
  return db_->PrepareRebound("UPDATE entry SET child_count = child_count + ?2 WHERE id = ?1")
      .Bind(1, entry)
      .Bind(2, added)
      .Run();
}

Status Store::DeleteEntry(const EntryRow& entry) {
  KR_RETURN_IF_ERROR(db_->Prepare("DELETE FROM value WHERE entry = ?1").Bind(1, entry.id).Run());
  // Values elsewhere that named this entry go with it; their entries count as modified.
  KR_RETURN_IF_ERROR(db_->Prepare("UPDATE entry SET mtime = ?2 WHERE id IN "
                                  "(SELECT entry FROM value WHERE ref = ?1)")
                         .Bind(1, entry.id)
                         .Bind(2, Now())
                         .Run());
  KR_RETURN_IF_ERROR(db_->Prepare("DELETE FROM value WHERE ref = ?1").Bind(1, entry.id).Run());
  KR_RETURN_IF_ERROR(db_->Prepare("DELETE FROM stream WHERE entry = ?1").Bind(1, entry.id).Run());
  KR_RETURN_IF_ERROR(
      db_->Prepare("DELETE FROM credential WHERE entry = ?1").Bind(1, entry.id).Run());
  KR_RETURN_IF_ERROR(db_->Prepare("DELETE FROM entry WHERE id = ?1").Bind(1, entry.id).Run());
  return db_->Prepare("UPDATE entry SET child_count = child_count - 1 WHERE id = ?1")
      .Bind(1, entry.parent)
      .Run();
}

Status Store::SetParentAndName(const EntryRow& entry, int64_t parent, std::string_view rdn) {
  Status st = db_->Prepare("UPDATE entry SET parent = ?2, rdn = ?3, mtime = ?4 WHERE id = ?1")
                  .Bind(1, entry.id)
                  .Bind(2, parent)
                  .Bind(3, rdn)
                  .Bind(4, Now())
                  .Run();
  if (st.Is(KR_ERR_ENTRY_EXISTS))
    return Status::Error(KR_ERR_ENTRY_EXISTS, std::string(rdn) + " exists");
  KR_RETURN_IF_ERROR(st);
  if (parent != entry.parent) {
    KR_RETURN_IF_ERROR(db_->Prepare("UPDATE entry SET child_count = child_count - 1 WHERE id = ?1")
                           .Bind(1, entry.parent)
                           .Run());
    KR_RETURN_IF_ERROR(db_->Prepare("UPDATE entry SET child_count = child_count + 1 WHERE id = ?1")
                           .Bind(1, parent)
                           .Run());
  }
  return Status::Ok();
}

Status Store::Touch(int64_t entry) {
  return db_->Prepare("UPDATE entry SET mtime = ?2 WHERE id = ?1")
      .Bind(1, entry)
      .Bind(2, Now())
      .Run();
}

Result<std::string> Store::PasswordHash(int64_t entry) {
  Stmt s = db_->Prepare("SELECT hash FROM credential WHERE entry = ?1");
  s.Bind(1, entry);
  if (s.Step()) return std::string(s.Text(0));
  KR_RETURN_IF_ERROR(s.status());
  return std::string();
}

Status Store::SetPasswordHash(int64_t entry, std::string_view hash) {
  return db_->Prepare("INSERT OR REPLACE INTO credential(entry, hash) VALUES(?1, ?2)")
      .Bind(1, entry)
      .Bind(2, hash)
      .Run();
}

Result<int64_t> Store::MetaInt(std::string_view key, int64_t fallback) {
  Stmt s = db_->Prepare("SELECT value FROM meta WHERE key = ?1 AND typeof(value) = 'integer'");
  s.Bind(1, key);
  if (s.Step()) return s.Int(0);
  KR_RETURN_IF_ERROR(s.status());
  return fallback;
}

Status Store::SetMetaInt(std::string_view key, int64_t value) {
  return db_->Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)")
      .Bind(1, key)
      .Bind(2, value)
      .Run();
}

Result<Store::PasswordFailures> Store::LoadPasswordFailures(int64_t entry) {
  Stmt s = db_->Prepare("SELECT count, first, last FROM password_failure WHERE entry = ?1");
  s.Bind(1, entry);
  PasswordFailures f;
  if (s.Step()) f = {s.Int(0), s.Int(1), s.Int(2)};
  KR_RETURN_IF_ERROR(s.status());
  return f;
}

Status Store::SavePasswordFailures(int64_t entry, const PasswordFailures& f) {
  if (f.count <= 0)
    return db_->Prepare("DELETE FROM password_failure WHERE entry = ?1").Bind(1, entry).Run();
  return db_
      ->Prepare(
          "INSERT OR REPLACE INTO password_failure(entry, count, first, last) VALUES(?1, ?2, ?3, "
          "?4)")
      .Bind(1, entry)
      .Bind(2, f.count)
      .Bind(3, f.first)
      .Bind(4, f.last)
      .Run();
}

}  // namespace dircli::store
