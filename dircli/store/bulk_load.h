// Bulk loading: many adds and modifies of one tree in few transactions, with every check of KrDSAddEntry and KrDSModifyEntry.
//
// A BulkLoad belongs to the thread that opened it. Work goes into a batch, one write
// transaction on the thread's pooled connection to the tree's store, that Commit makes durable;
// an open batch is rolled back when the loader goes. While a batch is open the same thread must
// not call KrDS* operations on that tree (they would need a transaction of their own), and other
// writers of the tree wait for it. Each operation stands alone inside its batch: one that fails
// leaves nothing of itself behind and the batch goes on. The child counts of the parents that a
// batch adds to are raised once, when it commits.
//
// Names are dotted distinguished names counted from "[Root]". Values are request values
// (dircli/field_values.h): a syntax and the canonical bytes of value_codec.h.
//
// A load told to expect many entries, more than the tree holds, leaves the deferrable
// secondary indexes out (store.h, SecondaryIndexes) and makes them again in Finish, one sort
// each instead of one insert per value. Every query still answers while they are out, only
// slower; a loader that never reaches Finish (its process was killed) leaves them to the next
// opening of the store. Such a load also copies its committed batches from the WAL into the
// database file on a thread and connection of its own (passive checkpoints), while its own
// connection goes on writing; Finish waits for the last copy.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dircli/context.h"
#include "dircli/field_values.h"
#include "dircli/status.h"
#include "dircli/store/schema.h"
#include "dircli/store/store.h"


namespace dircli::store {

class WalCheckpointer;  // bulk_load.cpp

class BulkLoad {
 public:
  // The configured tree, logged in as the configuration says; the login must be a supervisor
  // of the tree (KR_ERR_NO_RIGHTS otherwise), as loading touches every part of it.
  static Result<std::unique_ptr<BulkLoad>> Open(const std::string& tree);

  BulkLoad(const BulkLoad&) = delete;
  BulkLoad& operator=(const BulkLoad&) = delete;
  ~BulkLoad();

  // Adds the entry dn as KrDSAddEntry would. With refused non-null a value that fails its own
  // checks is left out and listed there instead of failing the entry. prepared, when given,
  // is parts made ahead (PrepareNewEntry), which spares the batch's thread their checks.
  Status Add(std::string_view dn, const std::vector<RequestPart>& parts,
             std::vector<RefusedValue>* refused, const PreparedEntry* prepared = nullptr);
  // Changes the entry dn as KrDSModifyEntry would; refused as for Add. changed, when given,
  // learns whether the entry changed: adding values it holds already (KR_CHANGE_ADD_EXTRA)
  // changes nothing.
  Status Modify(std::string_view dn, const std::vector<RequestPart>& parts,
                std::vector<RefusedValue>* refused, bool* changed = nullptr);
  // Whether dn names an entry (aliases are not followed).
  Result<bool> Exists(std::string_view dn);
  // The tree's schema as of the open batch (opening one). It stays valid while that batch is
  // open; batches() tells when another one has begun, whose schema may be another object.
  Result<const Schema*> CurrentSchema();
  // Batches begun so far.
  uint64_t batches() const { return batches_; }
  // The number (as batches() counts) of the open batch; 0 while none is open, as after a
  // commit or a failure that rolled the batch back.
  uint64_t open_batch() const { return session_ ? batches_ : 0; }

  // Makes the open batch durable; the next operation opens a new one. Nothing to do without one.
  Status Commit();
  // The number of entries the caller means to add; see above. Call it before the first Add.
  Status Expect(size_t entries);
  // Commits the open batch and makes the indexes left out again; the loader may go on after it.
  Status Finish();
  // Whether indexes are left out now.
  bool indexes_deferred() const { return deferred_; }
  // Loads of fewer entries than this keep every index.
  static constexpr size_t kDeferIndexesFrom = 1000;
  // Operations that succeeded in the open batch.
  size_t pending() const { return pending_; }

 private:
  BulkLoad();
  Status EnsureBatch();
  void DropBatch();
  Status RestoreIndexes();
  // Ends the checkpoints beside the load and gives the connection back its own.
  void FinishCheckpoints(Db& db);
  Result<EntryRow> Parent(std::string_view parent_dn);
  // Runs body as one operation of the open batch; wrote, when given, learns whether it wrote.
  template <typename F>
  Status Guarded(F&& body, bool* wrote = nullptr);

  Context ctx_;
  std::unique_ptr<Session> session_;
  size_t pending_ = 0;
  uint64_t batches_ = 0;
  // Containers met in this batch, by lowered distinguished name as written: siblings share a
  // lookup.
  std::unordered_map<std::string, EntryRow> containers_;
  // Children added in this batch, by parent id, for the counts written at commit.
  std::unordered_map<int64_t, int64_t> children_;
  std::string key_;  // scratch for lookups in containers_
  bool deferred_ = false;
  UniqueFd load_lock_;      // held while indexes are left out
  int64_t cache_size_ = 0;  // the connection's page cache setting before the load
  int64_t autocheckpoint_ = 0;  // and its WAL checkpoint threshold, which is 0 while deferred_
  std::unique_ptr<WalCheckpointer> checkpointer_;  // while deferred_
};

}  // namespace dircli::store
