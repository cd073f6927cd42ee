// Bulk loading: batches of adds and modifies in one transaction each, through the checks the client operations use.
#include "dircli/store/bulk_load.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "dircli/client_config.h"
#include "dircli/names.h"
#include "dircli/session.h"

namespace dircli::store {

namespace {

// The lowered form of a name as written, the key of containers_.
void KeyOf(std::string_view dn, std::string* key) {
  key->clear();
  AppendLower(key, dn);
}

}  // namespace

// Passive checkpoints of one store on a thread and connection of their own. Committed() asks
// for one more pass; a pass copies every frame that no reader still needs, so one asked for
// while another runs follows it. It never waits on the writer, nor the writer on it: the
// writer's open transaction only keeps its own snapshot's frames from being copied.
//
// The WAL starts again from its beginning only when a write transaction begins with every
// frame copied, which a writer that goes straight on to its next batch never sees: the WAL
// would grow by the whole load. Past kWalFramesBeforeRestart frames the writer waits once for
// the copy of what it committed (CatchUp), so that its next batch starts the WAL again.
class WalCheckpointer {
 public:
  explicit WalCheckpointer(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  ~WalCheckpointer() { (void)Finish(); }

  static constexpr int kWalFramesBeforeRestart = 1 << 18;

  void Committed() {
    std::lock_guard lock(mutex_);
    ++asked_;
    wake_.notify_one();
  }

  // Whether the thread ended before it was asked to: its connection failed.
  bool failed() {
    std::lock_guard lock(mutex_);
    return ended_ && !stopping_;
  }

  // Frames in the WAL at the last pass.
  int wal_frames() const { return wal_frames_.load(std::memory_order_relaxed); }

  // Waits for a pass that began after the last Committed() to end.
  void CatchUp() {
    std::unique_lock lock(mutex_);
    passed_.wait(lock, [&] { return done_ == asked_ || ended_; });
  }

  // One last pass over everything committed so far, then the thread ends. False when some
  // pass failed: the caller then checkpoints on its own connection.
  bool Finish() {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) ++asked_;
      stopping_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    return ok_;
  }

 private:
  void Run() {
    auto db = Db::Open(path_, false);
    ok_ = db.ok();
    while (ok_) {
      uint64_t target = 0;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return asked_ != done_ || stopping_; });
        if (asked_ == done_) break;
        target = asked_;
      }
      int frames = 0, copied = 0;
      int rc = sqlite3_wal_checkpoint_v2((*db)->raw(), "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
      if (rc != SQLITE_OK && rc != SQLITE_BUSY) ok_ = false;
      wal_frames_.store(frames, std::memory_order_relaxed);
      std::lock_guard lock(mutex_);
      done_ = target;
      passed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    passed_.notify_all();
  }

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_, passed_;
  uint64_t asked_ = 0, done_ = 0;  // passes asked for and passes made, under mutex_
  bool stopping_ = false, ended_ = false;
  bool ok_ = true;  // written by the thread alone until it ended
  std::atomic<int> wal_frames_{0};
  std::thread thread_;  // last: it starts once the rest is made
};

BulkLoad::BulkLoad() = default;

Result<std::unique_ptr<BulkLoad>> BulkLoad::Open(const std::string& tree) {
  std::unique_ptr<BulkLoad> load(new BulkLoad());
  std::string error;
  load->ctx_.config = CurrentClientConfig(&error);
  if (!load->ctx_.config) return Status::Error(KR_ERR_CONFIG, error);
  const TreeConfig* conf = load->ctx_.config->FindTree(tree);
  if (!conf) return Status::Error(KR_ERR_UNKNOWN_TREE, "tree " + tree + " is not configured");
  load->ctx_.tree = conf->name;
  load->ctx_.name_context = std::string(kRootName);
  // The login and its rights are checked once here, and again by every batch's start.
  KR_RETURN_IF_ERROR(load->EnsureBatch());
  return load;
}

BulkLoad::~BulkLoad() {
  DropBatch();
  // A loader that stops early still leaves a complete store when it can.
  if (deferred_) (void)RestoreIndexes();
}

Status BulkLoad::Expect(size_t entries) {
  if (deferred_ || entries < kDeferIndexesFrom) return Status::Ok();
  KR_RETURN_IF_ERROR(EnsureBatch());
  Store& st = session_->store();
  KR_ASSIGN_OR_RETURN(int64_t held, st.EntryCountEstimate());
  // Making an index again reads the whole tree: worth it when the load is the most of it.
  if (static_cast<int64_t>(entries) <= held) return Status::Ok();
  KR_ASSIGN_OR_RETURN(UniqueFd lock, HoldBulkLoadLock(st.path()));
  // The drop commits with the first batch; if that batch rolls back, the indexes stay and
  // making them again finds them there.
  KR_RETURN_IF_ERROR(st.DropDeferrableIndexes());
  load_lock_ = std::move(lock);
  deferred_ = true;
  // The pages a load touches most (the ends of the tables, the name index) stay cached
  // between its batches.
  {
    Stmt size = st.db().Prepare("PRAGMA cache_size");
    if (size.Step()) cache_size_ = size.Int(0);
    KR_RETURN_IF_ERROR(size.status());
  }
  KR_RETURN_IF_ERROR(st.db().Exec("PRAGMA cache_size=-65536"));
  // Checkpoints run beside the load instead of inside its commits.
  {
    Stmt every = st.db().Prepare("PRAGMA wal_autocheckpoint");
    if (every.Step()) autocheckpoint_ = every.Int(0);
    KR_RETURN_IF_ERROR(every.status());
  }
  KR_RETURN_IF_ERROR(st.db().Exec("PRAGMA wal_autocheckpoint=0"));
  try {
    checkpointer_ = std::make_unique<WalCheckpointer>(st.path());
  } catch (const std::exception&) {
    // No thread to spare: the commits checkpoint as they always did.
    FinishCheckpoints(st.db());
  }
  return Status::Ok();
}

Status BulkLoad::Finish() {
  KR_RETURN_IF_ERROR(Commit());
  return deferred_ ? RestoreIndexes() : Status::Ok();
}

Status BulkLoad::RestoreIndexes() {
  DropBatch();
  Status st;
  try {
    st = EnsureBatch();
    if (st.ok()) {
      // The connection is the thread's pooled one, which outlives the batch.
      Db& db = session_->store().db();
      // The load's large page cache lets the sort for each index run in memory.
      st = session_->store().CreateMissingIndexes();
      if (st.ok()) st = Commit();
      // The connection gets its own checkpoints back whether or not the indexes were made.
      FinishCheckpoints(db);
      if (st.ok()) st = db.Exec(("PRAGMA cache_size=" + std::to_string(cache_size_)).c_str());
    }
  } catch (const std::exception& e) {
    st = Status::Error(KR_ERR_STORE_FAILURE, e.what());
  }
  DropBatch();
  if (!st.ok()) return st;
  deferred_ = false;
  load_lock_.reset();
  return Status::Ok();
}

void BulkLoad::FinishCheckpoints(Db& db) {
  const bool copied = !checkpointer_ || checkpointer_->Finish();
  checkpointer_.reset();
  // Best effort, as checkpoints are: what committed stays committed whether or not it was
  // copied, and a WAL left longer is copied by a later commit or the last close.
  (void)db.Exec(("PRAGMA wal_autocheckpoint=" + std::to_string(autocheckpoint_)).c_str());
  // What the checkpointer could not copy is copied here, as the commits would have.
  if (!copied) (void)sqlite3_wal_checkpoint_v2(db.raw(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void BulkLoad::DropBatch() {
  session_.reset();  // rolls back what was not committed
  pending_ = 0;
  containers_.clear();
  children_.clear();
}

Status BulkLoad::EnsureBatch() {
  if (session_) return Status::Ok();
  auto session = std::make_unique<Session>();
  KR_RETURN_IF_ERROR(session->Start(ctx_, true));
  KR_RETURN_IF_ERROR(session->RequireTreeSupervisor());
  session_ = std::move(session);
  ++batches_;
  return Status::Ok();
}

template <typename F>
Status BulkLoad::Guarded(F&& body, bool* wrote) {
  KR_RETURN_IF_ERROR(EnsureBatch());
  sqlite3* raw = session_->store().db().raw();
  const sqlite3_int64 before = sqlite3_total_changes64(raw);
  Status st;
  try {
    st = body();
  } catch (const std::bad_alloc&) {
    st = Status::Error(KR_ERR_INSUFFICIENT_MEMORY);
  } catch (const std::exception& e) {
    st = Status::Error(KR_ERR_STORE_FAILURE, e.what());
  }
  if (st.ok()) {
    ++pending_;
    if (wrote) *wrote = sqlite3_total_changes64(raw) != before;
    return st;
  }
  // The shared add and modify checks refuse before they write, so a refused operation leaves
  // the batch as it was. One that failed after writing (the store failed) leaves it unsure:
  // the whole batch goes, and the caller learns that the failure is the store's.
  if (sqlite3_total_changes64(raw) != before) {
    DropBatch();
    return Status::Error(KR_ERR_STORE_FAILURE, st.detail() + "; the open batch was rolled back");
  }
  return st;
}

Result<EntryRow> BulkLoad::Parent(std::string_view parent_dn) {
  KeyOf(parent_dn, &key_);
  if (auto it = containers_.find(key_); it != containers_.end()) return it->second;
  KR_ASSIGN_OR_RETURN(EntryRow parent, session_->Resolve(parent_dn, false));
  containers_.emplace(key_, parent);
  return parent;
}

Status BulkLoad::Add(std::string_view dn, const std::vector<RequestPart>& parts,
                     std::vector<RefusedValue>* refused, const PreparedEntry* prepared) {
  size_t refused_before = refused ? refused->size() : 0;
  Status st = Guarded([&]() -> Status {
    // Only the leaf is parsed here: the parent's name is either one met in this batch or is
    // resolved, which checks it, as a whole.
    std::string_view whole = TrimView(dn);  // as SplitDn trims it
    if (whole.size() >= KR_MAX_DN_BYTES) return Status::Error(KR_ERR_ILLEGAL_NAME, "name too long");
    if (whole.empty() || EqualsNoCase(whole, kRootName)) {
      return Status::Error(KR_ERR_ENTRY_EXISTS, "the tree root exists");
    }
    size_t dot = whole.find('.');
    KR_ASSIGN_OR_RETURN(Rdn rdn, ParseRdn(whole.substr(0, dot)));
    std::string_view parent_dn = dot == std::string_view::npos ? kRootName : whole.substr(dot + 1);
    KR_ASSIGN_OR_RETURN(EntryRow parent, Parent(parent_dn));
    const LayoutDef* layout = nullptr;
    KR_ASSIGN_OR_RETURN(int64_t id, prepared ? AddPreparedEntry(*session_, parent, rdn, parts, *prepared, refused,
                                                                false, &layout)
                                             : AddCheckedEntry(*session_, parent, rdn, parts, refused, false, &layout));
    ++children_[parent.id];
    // Only a container can be a later entry's parent: only it is read back.
    if (layout->container()) {
      KR_ASSIGN_OR_RETURN(EntryRow added, session_->store().ById(id));
      KeyOf(whole, &key_);
      containers_.emplace(key_, std::move(added));
    }
    return Status::Ok();
  });
  // What a failed add refused is part of its failure, not of the tree.
  if (!st.ok() && refused) refused->resize(refused_before);
  return st;
}

Status BulkLoad::Modify(std::string_view dn, const std::vector<RequestPart>& parts,
                        std::vector<RefusedValue>* refused, bool* changed) {
  size_t refused_before = refused ? refused->size() : 0;
  if (changed) *changed = false;
  Status st = Guarded([&]() -> Status {
    KR_ASSIGN_OR_RETURN(EntryRow entry, session_->Resolve(dn, false));
    return ModifyCheckedEntry(*session_, entry, parts, refused);
  }, changed);
  if (!st.ok() && refused) refused->resize(refused_before);
  return st;
}

Result<bool> BulkLoad::Exists(std::string_view dn) {
  KR_RETURN_IF_ERROR(EnsureBatch());
  try {
    auto entry = session_->Resolve(dn, false);
    if (entry.ok()) return true;
    if (entry.status().Is(KR_ERR_ENTRY_NOT_FOUND) || entry.status().Is(KR_ERR_ILLEGAL_NAME)) return false;
    return entry.status();
  } catch (const std::exception& e) {
    return Status::Error(KR_ERR_STORE_FAILURE, e.what());
  }
}

Result<const Schema*> BulkLoad::CurrentSchema() {
  KR_RETURN_IF_ERROR(EnsureBatch());
  try {
    return &session_->schema();
  } catch (const std::exception& e) {
    return Status::Error(KR_ERR_STORE_FAILURE, e.what());
  }
}

Status BulkLoad::Commit() {
  if (!session_) return Status::Ok();
  Status st;
  for (const auto& [parent, added] : children_) {
    st = session_->store().AddChildCount(parent, added);
    if (!st.ok()) break;
  }
  if (st.ok()) st = session_->Commit();
  if (st.ok() && checkpointer_) {
    if (checkpointer_->failed()) {
      // The commits that follow checkpoint on their own again.
      FinishCheckpoints(session_->store().db());
    } else {
      checkpointer_->Committed();
      if (checkpointer_->wal_frames() > WalCheckpointer::kWalFramesBeforeRestart) checkpointer_->CatchUp();
    }
  }
  // Containers are looked up again by the next batch: another writer may have changed the tree
  // between the two.
  DropBatch();
  return st;
}

}  // namespace dircli::store
