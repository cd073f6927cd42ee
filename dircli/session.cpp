// Sessions: login verification with its cached verdict, name resolution with aliases, rights.
#include "dircli/session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <stdexcept>

#include "dircli/password_hash.h"
#include "dircli/stream_commits.h"

namespace dircli {

namespace {

Status NoRights(const store::Identity& me, std::string_view what, std::string_view where) {
  std::string detail =
      std::string(me.anonymous ? "no login for this tree: " : "no rights: ") + std::string(what);
  if (!where.empty()) detail += " on " + std::string(where);
  return Status::Error(KR_ERR_NO_RIGHTS, std::move(detail));
}

std::string_view EntryRightName(uint32_t right) {
  switch (right) {
    case rights::kEntryBrowse: return "browse";
    case rights::kEntryAdd: return "add";
    case rights::kEntryDelete: return "delete";
    case rights::kEntryRename: return "rename";
    default: return "supervisor";
  }
}

std::string_view FieldRightName(uint32_t right) {
  switch (right) {
    case rights::kFieldCompare: return "compare";
    case rights::kFieldRead: return "read";
    case rights::kFieldWrite: return "write";
    case rights::kFieldSelf: return "self";
    default: return "supervisor";
  }
}

void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace

Session::~Session() {
  if (pooled_ && pooled_->store->in_transaction()) pooled_->store->Rollback();
}

Status Session::Start(Context& ctx, bool write) {
  KR_RETURN_IF_ERROR(Open(ctx));
  return Begin(write);
}

Status Session::Open(Context& ctx) {
  ctx_ = &ctx;
  KR_ASSIGN_OR_RETURN(const TreeConfig* conf, ctx.TreeConf());
  KR_ASSIGN_OR_RETURN(pooled_, store::PooledStoreFor(conf->store_path));
  auto& verdicts = pooled_->verdicts;
  store::LoginVerdict* verdict = nullptr;
  for (auto& v : verdicts) {
    if (v.config == ctx.config) verdict = &v;
  }
  if (!verdict) {
    constexpr size_t kGenerationsKept = 4;
    if (verdicts.size() >= kGenerationsKept) verdicts.erase(verdicts.begin());
    verdicts.emplace_back();
    verdict = &verdicts.back();
    KR_RETURN_IF_ERROR(CheckLogin(ctx, *conf, verdict));
  } else if (!verdict->status.ok() &&
             PasswordFileKey(conf->password_file) != verdict->password_file_key) {
    // A refused login stays refused for its configuration unless its password file changed
    // (say, to owner-only): only a failure pays for the look at the file.
    KR_RETURN_IF_ERROR(CheckLogin(ctx, *conf, verdict));
  }
  login_ = verdict;
  KR_RETURN_IF_ERROR(verdict->status);
  // A stream whose writer has closed is part of the tree from then on.
  WaitForStreamCommits(conf->store_path);
  return Status::Ok();
}

Status Session::Begin(bool write) {
  KR_RETURN_IF_ERROR(pooled_->store->Begin(write));
  schema_ = nullptr;  // loaded on first use, once the transaction has its snapshot
  return Status::Ok();
}

const store::Schema& Session::schema() {
  if (!schema_) {
    auto schema = pooled_->store->CurrentSchema();
    if (!schema.ok()) throw std::runtime_error(schema.status().detail());
    schema_ = schema.value();
  }
  return *schema_;
}

Status Session::Commit() { return pooled_->store->Commit(); }

Status Session::CheckLogin(Context& ctx, const TreeConfig& conf, store::LoginVerdict* verdict) {
  store::Store& st = *pooled_->store;
  // Matched by no context until a verdict is reached: a store failure on the way is tried
  // again by the next call instead of being taken for a login.
  verdict->config = nullptr;
  verdict->who = store::Identity();
  verdict->status = Status::Error(KR_ERR_ACCESS_DENIED, "login not checked");
  if (conf.login_dn.empty()) {
    verdict->status = Status::Ok();
    verdict->config = ctx.config;
    return Status::Ok();
  }

  auto deny = [&](std::string why) {
    verdict->status = Status::Error(KR_ERR_ACCESS_DENIED, std::move(why));
    verdict->password_file_key = PasswordFileKey(conf.password_file);
    verdict->config = ctx.config;
    return Status::Ok();
  };
  std::string password, error;
  if (!ReadPasswordFile(conf.password_file, &password, &error)) return deny(error);

  KR_RETURN_IF_ERROR(st.Begin(false));
  schema_ = nullptr;
  std::string saved_context = ctx.name_context;
  ctx.name_context = std::string(kRootName);
  auto entry = Resolve(conf.login_dn, false);
  ctx.name_context = saved_context;
  if (!entry.ok()) {
    Wipe(password);
    st.Rollback();
    return entry.status().Is(KR_ERR_ENTRY_NOT_FOUND) || entry.status().Is(KR_ERR_ILLEGAL_NAME)
               ? deny("login " + conf.login_dn + " does not exist in tree " + conf.name)
               : entry.status();
  }
  auto hash = st.PasswordHash(entry->id);
  if (!hash.ok()) {
    Wipe(password);
    st.Rollback();
    return hash.status();
  }
  bool verified = !hash->empty() && VerifyPassword(password, *hash);
  Wipe(password);
  if (!verified) {
    st.Rollback();
    return deny("wrong password for " + conf.login_dn + " in tree " + conf.name);
  }

  store::Identity who;
  who.anonymous = false;
  who.entry = entry->id;
  KR_ASSIGN_OR_RETURN(who.dn, st.DnOf(entry->id));
  // Supervisor: an ACL on the tree root grants this login the entry supervisor right.
  KR_ASSIGN_OR_RETURN(std::vector<std::string> supervisors, RootSupervisorSubjects(st, schema()));
  const std::string me = CanonicalDn(who.dn);
  who.supervisor =
      std::ranges::any_of(supervisors, [&](const std::string& s) { return CanonicalDn(s) == me; });
  st.Rollback();
  verdict->who = std::move(who);
  verdict->status = Status::Ok();
  verdict->config = ctx.config;
  return Status::Ok();
}

Result<store::EntryRow> Session::FollowAlias(store::EntryRow entry) {
  store::Store& st = *pooled_->store;
  for (int hops = 0; hops < 16; ++hops) {
    if (entry.layout != schema().alias_layout || schema().alias_layout == 0) return entry;
    std::vector<store::StoredValue> target;
    KR_RETURN_IF_ERROR(st.LoadFieldValues(entry.id, schema().alias_field, &target));
    if (target.empty() || target[0].ref == 0) {
      return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "alias " + entry.rdn + " names no entry");
    }
    KR_ASSIGN_OR_RETURN(entry, st.ById(target[0].ref));
  }
  return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "aliases form a loop");
}

Result<store::EntryRow> Session::Resolve(std::string_view name, bool follow, std::string* dn,
                                         bool* alias_on_way) {
  store::Store& st = *pooled_->store;
  DnParts parts, base;
  KR_RETURN_IF_ERROR(parts.Parse(name));
  if (!EqualsNoCase(ctx_->name_context, kRootName))
    KR_RETURN_IF_ERROR(base.Parse(ctx_->name_context));
  const size_t total = parts.size() + base.size();
  if (alias_on_way) *alias_on_way = false;
  if (total == 0) {
    if (dn) *dn = std::string(kRootName);
    return st.Root();
  }
  // Part k of the whole name, leaf first: the name's own parts, then the name context's.
  auto part = [&](size_t k) { return k < parts.size() ? parts[k] : base[k - parts.size()]; };
  // The distinguished name is written back to front into its final size as the walk goes
  // root side first, in the case the names were created with.
  size_t end = 0;
  if (dn) {
    end = total - 1;
    for (size_t k = 0; k < total; ++k) end += part(k).size();
    dn->assign(end, '.');
  }
  KR_ASSIGN_OR_RETURN(int64_t parent, st.RootId());
  constexpr size_t kMost = store::Store::kMaxDescent;
  std::array<std::string_view, kMost> names;
  std::array<store::EntryRow, kMost> rows;
  store::EntryRow entry;
  bool rebuild_dn = false;
  // Up to kMost names per statement. A miss is looked for again one name at a time, which
  // tells which name is missing and follows an alias whose children are its target's.
  size_t step = kMost;
  for (size_t left = total; left > 0;) {
    const size_t n = std::min(left, step);
    for (size_t i = 0; i < n; ++i) names[i] = part(left - 1 - i);
    Status found =
        st.Descend(parent, std::span(names.data(), n), follow || alias_on_way,
                   std::span(rows.data(), n));
    if (n > 1 && found.Is(KR_ERR_ENTRY_NOT_FOUND)) {
      step = 1;
      continue;
    }
    KR_RETURN_IF_ERROR(found);
    // Asked for once the transaction has its snapshot, which makes the schema check cheap.
    const int64_t alias = follow || alias_on_way ? schema().alias_layout : 0;
    size_t used = n;
    for (size_t i = 0; i < n; ++i) {
      store::EntryRow& row = rows[i];
      if (alias_on_way && alias != 0 && row.layout == alias && (i + 1 < n || left > n))
        *alias_on_way = true;
      if (dn && !rebuild_dn) {
        // Names match without regard to ASCII case only, so the stored name has the same length.
        if (row.rdn.size() != names[i].size()) {
          rebuild_dn = true;
        } else {
          end -= names[i].size();
          dn->replace(end, names[i].size(), row.rdn);
          if (end) --end;
        }
      }
      if (follow && alias != 0 && row.layout == alias) {
        // The names after an alias are looked up under the entry it names.
        KR_ASSIGN_OR_RETURN(entry, FollowAlias(std::move(row)));
        rebuild_dn = true;
        used = i + 1;
        step = kMost;
        break;
      }
      if (i + 1 == n) entry = std::move(row);
    }
    parent = entry.id;
    left -= used;
  }
  if (dn && rebuild_dn) {
    KR_ASSIGN_OR_RETURN(*dn, st.DnOf(entry.id));
  }
  return entry;
}

Result<std::pair<store::EntryRow, Rdn>> Session::ResolveParent(std::string_view name) {
  DnParts parts;
  KR_RETURN_IF_ERROR(parts.Parse(name));
  if (parts.empty()) return Status::Error(KR_ERR_ILLEGAL_NAME, "the tree root has no parent");
  KR_ASSIGN_OR_RETURN(Rdn leaf, ParseRdn(parts[0]));
  std::string parent_dn;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!parent_dn.empty()) parent_dn += '.';
    parent_dn += parts[i];
  }
  KR_ASSIGN_OR_RETURN(store::EntryRow parent, Resolve(parent_dn, false));
  return std::make_pair(std::move(parent), std::move(leaf));
}

Result<bool> Session::HasEntryRight(const store::EntryRow& entry, uint32_t right) {
  if (who().supervisor) return true;
  KR_ASSIGN_OR_RETURN(Rights held, rights_.Of(*this, entry));
  return (held.EntryRights() & right) == right;
}

Result<bool> Session::CanBrowse(const store::EntryRow& entry) {
  return HasEntryRight(entry, rights::kEntryBrowse);
}

Result<bool> Session::HasFieldRight(const store::EntryRow& entry, std::string_view field,
                                    uint32_t right) {
  if (who().supervisor) return true;
  KR_ASSIGN_OR_RETURN(Rights held, rights_.Of(*this, entry));
  return (held.FieldRights(field) & right) == right;
}

Status Session::RequireEntryRight(const store::EntryRow& entry, uint32_t right) {
  KR_ASSIGN_OR_RETURN(bool held, HasEntryRight(entry, right));
  return held ? Status::Ok() : NoRights(who(), EntryRightName(right), entry.rdn);
}

Status Session::RequireFieldRight(const store::EntryRow& entry, std::string_view field,
                                  uint32_t right) {
  KR_ASSIGN_OR_RETURN(bool held, HasFieldRight(entry, field, right));
  return held ? Status::Ok()
              : NoRights(who(), std::string(FieldRightName(right)) + " " + std::string(field),
                         entry.rdn);
}

Status Session::RequireTreeSupervisor() {
  if (who().supervisor) return Status::Ok();
  // A grant made after this thread logged in counts too.
  KR_ASSIGN_OR_RETURN(store::EntryRow root, store().Root());
  KR_ASSIGN_OR_RETURN(bool held, HasEntryRight(root, rights::kEntrySupervisor));
  return held ? Status::Ok() : NoRights(who(), "supervisor", "the tree");
}

KrEntryInfo Session::InfoOf(const store::EntryRow& entry) {
  KrEntryInfo info{};
  const store::LayoutDef* layout = schema().LayoutById(entry.layout);
  if (entry.layout == schema().alias_layout) info.flags |= KR_ENTRY_ALIAS;
  if (entry.flags & store::kEntryPartitionRoot) info.flags |= KR_ENTRY_PARTITION_ROOT;
  if (layout && layout->container()) info.flags |= KR_ENTRY_CONTAINER;
  info.subordinateCount = entry.child_count;
  info.modificationTime = entry.mtime;
  CopyOut(layout ? layout->name : std::string("Unknown"), info.baseLayout, sizeof info.baseLayout);
  return info;
}

}  // namespace dircli
