// Bulk loading: batches of adds and modifies in one transaction each, through the checks the client operations use.
#include <stdexcept>
#include <unordered_map>

#include "dircli/admin.h"
#include "dircli/admin_internal.h"
#include "dircli/client_config.h"
#include "dircli/context.h"
#include "dircli/ldap_bulk_load.h"
#include "dircli/names.h"
#include "dircli/session.h"
#include "dircli/store/store.h"
#include "dircli/store/wal_checkpointer.h"
#include "dircli/unique_fd.h"

namespace dircli::admin {

namespace {

// The lowered form of a name as written, the key of containers_.
void KeyOf(std::string_view dn, std::string* key) {
  key->clear();
  AppendLower(key, dn);
}

}  // namespace

// The loader's work inside the client: its context and open batch, in the client's own types.
// Hidden, as libdircli32.so exports only what admin.h declares.
struct __attribute__((visibility("hidden"))) BulkLoad::State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  Status Add(std::string_view dn, const std::vector<RequestPart>& parts,
             std::vector<dircli::RefusedValue>* refused, const dircli::PreparedEntry* prepared);
  Status Modify(std::string_view dn, const std::vector<RequestPart>& parts,
                std::vector<dircli::RefusedValue>* refused, bool* changed);
  Result<bool> Exists(std::string_view dn);
  Result<const store::Schema*> CurrentSchema();
  Status Commit();
  Status Expect(size_t entries);
  Status Finish();

  Status EnsureBatch();
  void DropBatch();
  Status RestoreIndexes();
  // Ends the checkpoints beside the load and gives the connection back its own.
  void FinishCheckpoints(store::Db& db);
  Result<store::EntryRow> Parent(std::string_view parent_dn);
  // Runs body as one operation of the open batch; wrote, when given, learns whether it wrote.
  template <typename F>
  Status Guarded(F&& body, bool* wrote = nullptr);

  Context ctx_;
  std::unique_ptr<Session> session_;
  size_t pending_ = 0;
  uint64_t batches_ = 0;
  // Containers met in this batch, by lowered distinguished name as written: siblings share a
  // lookup.
  std::unordered_map<std::string, store::EntryRow> containers_;
  // Children added in this batch, by parent id, for the counts written at commit.
  std::unordered_map<int64_t, int64_t> children_;
  std::string key_;  // scratch for lookups in containers_
  bool deferred_ = false;
  UniqueFd load_lock_;          // held while indexes are left out
  int64_t cache_size_ = 0;      // the connection's page cache setting before the load
  int64_t autocheckpoint_ = 0;  // and its WAL checkpoint threshold, which is 0 while deferred_
  std::unique_ptr<store::WalCheckpointer> checkpointer_;  // while deferred_
  Schema schema_;  // the copy CurrentSchema hands out, of the generation last seen
  std::vector<dircli::RefusedValue>
      refused_;  // scratch of Add and Modify, in the client's own form
  // The load of an LDAP tree, which every call goes to instead (it works through ctx_).
  std::unique_ptr<LdapBulkLoad> ldap_;
};

BulkLoad::State::~State() {
  DropBatch();
  // A loader that stops early still leaves a complete store when it can.
  if (deferred_) (void)RestoreIndexes();
}

Status BulkLoad::State::Expect(size_t entries) {
  if (deferred_ || entries < kDeferIndexesFrom) return Status::Ok();
  KR_RETURN_IF_ERROR(EnsureBatch());
  store::Store& st = session_->store();
  KR_ASSIGN_OR_RETURN(int64_t held, st.EntryCountEstimate());
  // Making an index again reads the whole tree: worth it when the load is the most of it.
  if (static_cast<int64_t>(entries) <= held) return Status::Ok();
  KR_ASSIGN_OR_RETURN(UniqueFd lock, store::HoldBulkLoadLock(st.path()));
  // The drop commits with the first batch; if that batch rolls back, the indexes stay and
  // making them again finds them there.
  KR_RETURN_IF_ERROR(st.DropDeferrableIndexes());
  load_lock_ = std::move(lock);
  deferred_ = true;
  // The pages a load touches most (the ends of the tables, the name index) stay cached
  // between its batches.
  {
    store::Stmt size = st.db().Prepare("PRAGMA cache_size");
    if (size.Step()) cache_size_ = size.Int(0);
    KR_RETURN_IF_ERROR(size.status());
  }
  KR_RETURN_IF_ERROR(st.db().Exec("PRAGMA cache_size=-65536"));
  // Checkpoints run beside the load instead of inside its commits.
  {
    store::Stmt every = st.db().Prepare("PRAGMA wal_autocheckpoint");
    if (every.Step()) autocheckpoint_ = every.Int(0);
    KR_RETURN_IF_ERROR(every.status());
  }
  KR_RETURN_IF_ERROR(st.db().Exec("PRAGMA wal_autocheckpoint=0"));
  try {
    checkpointer_ = std::make_unique<store::WalCheckpointer>(st.path());
  } catch (const std::exception&) {
    // No thread to spare: the commits checkpoint as they always did.
    FinishCheckpoints(st.db());
  }
  return Status::Ok();
}

Status BulkLoad::State::Finish() {
  KR_RETURN_IF_ERROR(Commit());
  return deferred_ ? RestoreIndexes() : Status::Ok();
}

Status BulkLoad::State::RestoreIndexes() {
  DropBatch();
  Status st;
  try {
    st = EnsureBatch();
    if (st.ok()) {
      // The connection is the thread's pooled one, which outlives the batch.
      store::Db& db = session_->store().db();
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

void BulkLoad::State::FinishCheckpoints(store::Db& db) {
  const bool copied = !checkpointer_ || checkpointer_->Finish();
  checkpointer_.reset();
  // Best effort, as checkpoints are: what committed stays committed whether or not it was
  // copied, and a WAL left longer is copied by a later commit or the last close.
  (void)db.Exec(("PRAGMA wal_autocheckpoint=" + std::to_string(autocheckpoint_)).c_str());
  // What the checkpointer could not copy is copied here, as the commits would have.
  if (!copied) (void)db.CheckpointPassive();
}

void BulkLoad::State::DropBatch() {
  session_.reset();  // rolls back what was not committed
  pending_ = 0;
  containers_.clear();
  children_.clear();
}

Status BulkLoad::State::EnsureBatch() {
  if (session_) return Status::Ok();
  auto session = std::make_unique<Session>();
  KR_RETURN_IF_ERROR(session->Start(ctx_, true));
  KR_RETURN_IF_ERROR(session->RequireTreeSupervisor());
  session_ = std::move(session);
  ++batches_;
  return Status::Ok();
}

template <typename F>
Status BulkLoad::State::Guarded(F&& body, bool* wrote) {
  KR_RETURN_IF_ERROR(EnsureBatch());
  store::Db& db =
      session_->store().db();  // the thread's pooled connection, which outlives the batch
  const int64_t before = db.TotalChanges();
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
    if (wrote) *wrote = db.TotalChanges() != before;
    return st;
  }
  // The shared add and modify checks refuse before they write, so a refused operation leaves
  // the batch as it was. One that failed after writing (the store failed) leaves it unsure:
  // the whole batch goes, and the caller learns that the failure is the store's.
  if (db.TotalChanges() != before) {
    DropBatch();
    return Status::Error(KR_ERR_STORE_FAILURE, st.detail() + "; the open batch was rolled back");
  }
  return st;
}

Result<store::EntryRow> BulkLoad::State::Parent(std::string_view parent_dn) {
  KeyOf(parent_dn, &key_);
  if (auto it = containers_.find(key_); it != containers_.end()) return it->second;
  KR_ASSIGN_OR_RETURN(store::EntryRow parent, session_->Resolve(parent_dn, false));
  containers_.emplace(key_, parent);
  return parent;
}

Status BulkLoad::State::Add(std::string_view dn, const std::vector<RequestPart>& parts,
                            std::vector<dircli::RefusedValue>* refused,
                            const dircli::PreparedEntry* prepared) {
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
    KR_ASSIGN_OR_RETURN(store::EntryRow parent, Parent(parent_dn));
    const store::LayoutDef* layout = nullptr;
    KR_ASSIGN_OR_RETURN(int64_t id, prepared ? AddPreparedEntry(*session_, parent, rdn, parts,
                                                                *prepared, refused, false, &layout)
                                             : AddCheckedEntry(*session_, parent, rdn, parts,
                                                               refused, false, &layout));
    ++children_[parent.id];
    // Only a container can be a later entry's parent: only it is read back.
    if (layout->container()) {
      KR_ASSIGN_OR_RETURN(store::EntryRow added, session_->store().ById(id));
      KeyOf(whole, &key_);
      containers_.emplace(key_, std::move(added));
    }
    return Status::Ok();
  });
  // What a failed add refused is part of its failure, not of the tree.
  if (!st.ok() && refused) refused->resize(refused_before);
  return st;
}

Status BulkLoad::State::Modify(std::string_view dn, const std::vector<RequestPart>& parts,
                               std::vector<dircli::RefusedValue>* refused, bool* changed) {
  size_t refused_before = refused ? refused->size() : 0;
  if (changed) *changed = false;
  Status st = Guarded(
      [&]() -> Status {
        KR_ASSIGN_OR_RETURN(store::EntryRow entry, session_->Resolve(dn, false));
        return ModifyCheckedEntry(*session_, entry, parts, refused);
      },
      changed);
  if (!st.ok() && refused) refused->resize(refused_before);
  return st;
}

Result<bool> BulkLoad::State::Exists(std::string_view dn) {
  KR_RETURN_IF_ERROR(EnsureBatch());
  try {
    auto entry = session_->Resolve(dn, false);
    if (entry.ok()) return true;
    if (entry.status().Is(KR_ERR_ENTRY_NOT_FOUND) || entry.status().Is(KR_ERR_ILLEGAL_NAME))
      return false;
    return entry.status();
  } catch (const std::exception& e) {
    return Status::Error(KR_ERR_STORE_FAILURE, e.what());
  }
}

Result<const store::Schema*> BulkLoad::State::CurrentSchema() {
  KR_RETURN_IF_ERROR(EnsureBatch());
  try {
    return &session_->schema();
  } catch (const std::exception& e) {
    return Status::Error(KR_ERR_STORE_FAILURE, e.what());
  }
}

Status BulkLoad::State::Commit() {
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
      if (checkpointer_->wal_frames() > store::WalCheckpointer::kWalFramesBeforeRestart)
        checkpointer_->CatchUp();
    }
  }
  // Containers are looked up again by the next batch: another writer may have changed the tree
  // between the two.
  DropBatch();
  return st;
}

namespace {

// The values the client refused, handed on in the tool's form; the client's list is left empty.
void HandOver(std::vector<dircli::RefusedValue>& refused, std::vector<RefusedValue>* out) {
  for (dircli::RefusedValue& r : refused) {
    out->push_back(RefusedValue{std::move(r.field), std::move(r.bytes), OutcomeOf(r.why)});
  }
  refused.clear();
}

}  // namespace

BulkLoad::BulkLoad(std::unique_ptr<State> state) : state_(std::move(state)) {}

BulkLoad::~BulkLoad() = default;

Outcome BulkLoad::Open(const std::string& tree, std::unique_ptr<BulkLoad>* out) {
  auto state = std::make_unique<State>();
  std::string error;
  state->ctx_.config = CurrentClientConfig(&error);
  if (!state->ctx_.config) return Outcome{KR_ERR_CONFIG, error};
  const TreeConfig* conf = state->ctx_.config->FindTree(tree);
  if (!conf) return Outcome{KR_ERR_UNKNOWN_TREE, "tree " + tree + " is not configured"};
  state->ctx_.tree = conf->name;
  state->ctx_.name_context = std::string(kRootName);
  if (conf->is_ldap()) {
    auto ldap = LdapBulkLoad::Open(state->ctx_);
    if (!ldap.ok()) return OutcomeOf(ldap.status());
    state->ldap_ = std::move(*ldap);
    out->reset(new BulkLoad(std::move(state)));
    return Outcome{};
  }
  // The login and its rights are checked once here, and again by every batch's start.
  if (Status st = state->EnsureBatch(); !st.ok()) return OutcomeOf(st);
  out->reset(new BulkLoad(std::move(state)));
  return Outcome{};
}

Outcome BulkLoad::Add(std::string_view dn, const std::vector<RequestPart>& parts,
                      std::vector<RefusedValue>* refused, const PreparedEntry* prepared,
                      uint64_t* ticket) {
  const dircli::PreparedEntry* ahead =
      prepared && prepared->data_ ? &prepared->data_->entry : nullptr;
  if (ticket) *ticket = 0;
  Status st = state_->ldap_ ? state_->ldap_->Add(dn, parts, refused ? &state_->refused_ : nullptr,
                                                 ticket)
                            : state_->Add(dn, parts, refused ? &state_->refused_ : nullptr, ahead);
  if (refused) HandOver(state_->refused_, refused);
  return OutcomeOf(st);
}

Outcome BulkLoad::Modify(std::string_view dn, const std::vector<RequestPart>& parts,
                         std::vector<RefusedValue>* refused, bool* changed) {
  Status st =
      state_->ldap_
          ? state_->ldap_->Modify(dn, parts, refused ? &state_->refused_ : nullptr, changed)
          : state_->Modify(dn, parts, refused ? &state_->refused_ : nullptr, changed);
  if (refused) HandOver(state_->refused_, refused);
  return OutcomeOf(st);
}

Outcome BulkLoad::Exists(std::string_view dn, bool* exists) {
  auto found = state_->ldap_ ? state_->ldap_->Exists(dn) : state_->Exists(dn);
  if (!found.ok()) return OutcomeOf(found.status());
  *exists = *found;
  return Outcome{};
}

Outcome BulkLoad::CurrentSchema(const Schema** schema) {
  auto current = state_->ldap_ ? state_->ldap_->CurrentSchema() : state_->CurrentSchema();
  if (!current.ok()) return OutcomeOf(current.status());
  // A generation is one schema: the copy made for it serves every batch that sees it.
  if (!state_->schema_ || state_->schema_.generation() != (*current)->generation) {
    try {
      const TreeConfig* tree = state_->ctx_.config->FindTree(state_->ctx_.tree);
      state_->schema_ =
          Schema::Data::Copy(**current, state_->ldap_ && tree ? tree->ldap_base : std::string());
    } catch (const std::bad_alloc&) {
      return Outcome{KR_ERR_INSUFFICIENT_MEMORY, {}};
    }
  }
  *schema = &state_->schema_;
  return Outcome{};
}

std::vector<BulkLoad::Answer> BulkLoad::TakeAnswers(bool wait) {
  std::vector<Answer> out;
  if (!state_->ldap_) return out;
  for (LdapBulkLoad::Answer& a : state_->ldap_->TakeAnswers(wait))
    out.push_back({a.ticket, OutcomeOf(a.outcome)});
  return out;
}

uint64_t BulkLoad::batches() const {
  return state_->ldap_ ? state_->ldap_->batches() : state_->batches_;
}

uint64_t BulkLoad::open_batch() const {
  if (state_->ldap_) return state_->ldap_->open_batch();
  return state_->session_ ? state_->batches_ : 0;
}

Outcome BulkLoad::Commit() {
  return OutcomeOf(state_->ldap_ ? state_->ldap_->Commit() : state_->Commit());
}

Outcome BulkLoad::Expect(size_t entries) {
  // An LDAP server keeps its indexes itself.
  if (state_->ldap_) return Outcome{};
  return OutcomeOf(state_->Expect(entries));
}

Outcome BulkLoad::Finish() {
  return OutcomeOf(state_->ldap_ ? state_->ldap_->Commit() : state_->Finish());
}

bool BulkLoad::indexes_deferred() const { return state_->deferred_; }

size_t BulkLoad::pending() const {
  return state_->ldap_ ? state_->ldap_->pending() : state_->pending_;
}

}  // namespace dircli::admin
