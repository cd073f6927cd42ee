// Bulk loading: batches of adds and modifies in one transaction each, through the checks the client operations use.
#include "dircli/store/bulk_load.h"

#include <stdexcept>

#include "dircli/client_config.h"
#include "dircli/names.h"
#include "dircli/session.h"

namespace dircli::store {

namespace {

// The lowered form of a name as written, the key of containers_.
void KeyOf(std::string_view dn, std::string* key) {
  key->assign(dn);
  for (char& c : *key) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// dn without the blanks around it, as SplitDn trims it.
std::string_view Trimmed(std::string_view dn) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!dn.empty() && blank(dn.front())) dn.remove_prefix(1);
  while (!dn.empty() && blank(dn.back())) dn.remove_suffix(1);
  return dn;
}

}  // namespace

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
  return st.db().Exec("PRAGMA cache_size=-65536");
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
Status BulkLoad::Guarded(F&& body) {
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
                     std::vector<RefusedValue>* refused) {
  size_t refused_before = refused ? refused->size() : 0;
  Status st = Guarded([&]() -> Status {
    // Only the leaf is parsed here: the parent's name is either one met in this batch or is
    // resolved, which checks it, as a whole.
    std::string_view whole = Trimmed(dn);
    if (whole.size() >= KR_MAX_DN_BYTES) return Status::Error(KR_ERR_ILLEGAL_NAME, "name too long");
    if (whole.empty() || EqualsNoCase(whole, kRootName)) {
      return Status::Error(KR_ERR_ENTRY_EXISTS, "the tree root exists");
    }
    size_t dot = whole.find('.');
    KR_ASSIGN_OR_RETURN(Rdn rdn, ParseRdn(whole.substr(0, dot)));
    std::string_view parent_dn = dot == std::string_view::npos ? kRootName : whole.substr(dot + 1);
    KR_ASSIGN_OR_RETURN(EntryRow parent, Parent(parent_dn));
    KR_ASSIGN_OR_RETURN(int64_t id, AddCheckedEntry(*session_, parent, rdn, parts, refused, false));
    ++children_[parent.id];
    // Only a container can be a later entry's parent: only it is read back.
    const LayoutDef* layout = nullptr;
    for (const RequestPart& p : parts) {
      if (EqualsNoCase(p.field, "Object Class") && !p.values.empty()) {
        layout = session_->schema().Layout(p.values.front().bytes);
        break;
      }
    }
    if (layout && layout->container()) {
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
                        std::vector<RefusedValue>* refused) {
  size_t refused_before = refused ? refused->size() : 0;
  Status st = Guarded([&]() -> Status {
    KR_ASSIGN_OR_RETURN(EntryRow entry, session_->Resolve(dn, false));
    return ModifyCheckedEntry(*session_, entry, parts, refused);
  });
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
  // Containers are looked up again by the next batch: another writer may have changed the tree
  // between the two.
  DropBatch();
  return st;
}

}  // namespace dircli::store
