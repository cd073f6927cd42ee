// Bulk loads of LDAP trees: pipelined adds in the file's order with parents answered first, modifies one request each.
#include "dircli/ldap_bulk_load.h"

#include <utility>

#include "dircli/ldap_session.h"
#include "dircli/names.h"

namespace dircli {

// Takes the tree's naming from ctx, connects, and opens the first batch at once, so a schema that
// cannot be read fails here and not at the first Add. On such a failure the new load is destroyed,
// and its connection with it.
Result<std::unique_ptr<LdapBulkLoad>> LdapBulkLoad::Open(Context& ctx) {
  KR_ASSIGN_OR_RETURN(LdapNaming naming, LdapNamingOf(ctx));
  naming.ctx = nullptr;  // a load's names count from the root
  KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
  // A connection of the load's own: its answers are the load's alone, whatever else the
  // thread does on the tree meanwhile.
  KR_ASSIGN_OR_RETURN(std::unique_ptr<ldap::LdapConnection> conn,
                      ldap::LdapConnection::Open(ServerConfigOf(*tree), 0));
  std::unique_ptr<LdapBulkLoad> load(new LdapBulkLoad(ctx, std::move(naming), std::move(conn)));
  KR_RETURN_IF_ERROR(load->EnsureBatch());
  return load;
}

// adds_ is built on *conn_, so conn_ must stay declared before adds_ in the class: members are
// initialized in declaration order and destroyed in reverse.
LdapBulkLoad::LdapBulkLoad(Context& ctx, LdapNaming naming,
                           std::unique_ptr<ldap::LdapConnection> conn)
    : ctx_(ctx), naming_(std::move(naming)), conn_(std::move(conn)), adds_(*conn_) {}

LdapBulkLoad::~LdapBulkLoad() = default;

// open_ is set after the schema read succeeds, so a failed read leaves the batch closed and the
// next call tries again. The first batch gets number 1, which leaves 0 free for open_batch() to
// mean none.
Status LdapBulkLoad::EnsureBatch() {
  if (open_) return Status::Ok();
  KR_ASSIGN_OR_RETURN(map_, LdapSchemaOf(ctx_));
  open_ = true;
  ++batches_;
  return Status::Ok();
}

void LdapBulkLoad::TakeOne() {
  ldap::PipelinedAdds::Answer answer = adds_.Next();
  auto it = sent_.find(answer.msgid);
  if (it == sent_.end()) return;
  Sent sent = std::move(it->second);
  sent_.erase(it);
  // The name leaves by_key_ as its message leaves sent_; WaitForName treats a name still listed
  // there as an add in flight.
  by_key_.erase(sent.key);
  Status outcome = std::move(answer.outcome);
  if (!outcome.ok()) outcome = UnlessLdapEntryExists(*conn_, sent.dn, std::move(outcome));
  // An entry that is there, added now or before, may be the parent of those that follow.
  if ((outcome.ok() || outcome.Is(KR_ERR_ENTRY_EXISTS)) && sent.container)
    known_.insert(sent.key);
  // Ticket 0 cannot be a caller's, since next_ticket_ starts at 1.
  if (sent.ticket == 0) {
    waited_.emplace(answer.msgid, std::move(outcome));
  } else {
    answers_.push_back({sent.ticket, std::move(outcome)});
  }
}

// Answers of other adds taken on the way are settled as usual, ticketed ones into answers_. The
// loop also ends when msgid is no longer outstanding, so an answer that did not arrive becomes
// KR_ERR_STORE_FAILURE and not an endless wait.
Status LdapBulkLoad::WaitFor(int msgid) {
  while (!waited_.count(msgid) && adds_.Outstanding(msgid)) TakeOne();
  auto it = waited_.find(msgid);
  if (it == waited_.end()) return Status::Error(KR_ERR_STORE_FAILURE, "an add's answer was lost");
  Status outcome = std::move(it->second);
  waited_.erase(it);
  return outcome;
}

void LdapBulkLoad::WaitForName(const std::string& key) {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return;
  // Copied out first, because TakeOne erases the element it points to.
  const int msgid = it->second;
  while (adds_.Outstanding(msgid)) TakeOne();
}

// Waits for an add of the name in flight, then trusts known_, then asks the server. Only a yes is
// remembered: a no may be overturned by a later add.
Result<bool> LdapBulkLoad::Known(const std::string& key, const std::string& dn) {
  WaitForName(key);
  if (known_.count(key)) return true;
  KR_ASSIGN_OR_RETURN(bool exists, LdapEntryExists(*conn_, dn));
  if (exists) known_.insert(key);
  return exists;
}

Status LdapBulkLoad::Add(std::string_view dn, const std::vector<RequestPart>& parts,
                         std::vector<RefusedValue>* refused, uint64_t* ticket) {
  KR_RETURN_IF_ERROR(EnsureBatch());
  const size_t refused_before = refused ? refused->size() : 0;
  auto fail = [&](Status st) {
    // What a failed add refused is part of its failure, not of the tree.
    if (refused) refused->resize(refused_before);
    return st;
  };
  std::string_view whole = TrimView(dn);
  if (whole.size() >= KR_MAX_DN_BYTES) return Status::Error(KR_ERR_ILLEGAL_NAME, "name too long");
  if (whole.empty() || EqualsNoCase(whole, kRootName))
    return Status::Error(KR_ERR_ENTRY_EXISTS, "the tree root exists");
  KR_ASSIGN_OR_RETURN(std::string ldap_dn, naming_.Dn(whole));
  std::string key = Lower(whole);

  // The parent first: one the load added or found, else looked up once.
  const size_t dot = whole.find('.');
  // The parent is what follows the first dot: "ann.sales.corp" needs "sales.corp", while "ann" and
  // "ann.[Root]" hang from the root and need no lookup.
  if (dot != std::string_view::npos && !EqualsNoCase(whole.substr(dot + 1), kRootName)) {
    std::string_view parent = whole.substr(dot + 1);
    KR_ASSIGN_OR_RETURN(std::string parent_dn, naming_.Dn(parent));
    KR_ASSIGN_OR_RETURN(bool there, Known(Lower(parent), parent_dn));
    if (!there) return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "no parent entry " + std::string(parent));
  }
  // by_key_ holds one message id per name, so a second add sent now would overwrite the first
  // one's.
  WaitForName(key);

  auto add = LdapAddOf(*map_, naming_, whole, ldap_dn, parts, refused);
  if (!add.ok()) return fail(UnlessLdapEntryExists(*conn_, ldap_dn, add.status()));
  while (adds_.outstanding() >= kWindow) TakeOne();
  auto msgid = adds_.Send(add->dn, add->attributes);
  if (!msgid.ok()) return fail(msgid.status());
  // Recorded before any wait, since TakeOne drops an answer whose message id is not in sent_.
  Sent& sent = sent_[*msgid];
  sent.ticket = ticket ? next_ticket_++ : 0;
  sent.key = key;
  sent.dn = std::move(add->dn);
  sent.container = add->layout->container();
  by_key_[std::move(key)] = *msgid;
  // WaitFor erases the record that sent refers to, so sent must not be used after it; the ticketed
  // branch takes no answer and may still read it.
  if (!ticket) {
    Status st = WaitFor(*msgid);
    if (!st.ok()) return fail(std::move(st));
  } else {
    *ticket = sent.ticket;
  }
  // A ticketed add counts from its sending, even if its answer later turns out to be a refusal.
  ++pending_;
  return Status::Ok();
}

Status LdapBulkLoad::Modify(std::string_view dn, const std::vector<RequestPart>& parts,
                            std::vector<RefusedValue>* refused, bool* changed) {
  if (changed) *changed = false;
  KR_RETURN_IF_ERROR(EnsureBatch());
  const size_t refused_before = refused ? refused->size() : 0;
  std::string_view whole = TrimView(dn);
  // The entry may come from an add still in flight, which the server could otherwise make after
  // this modify.
  WaitForName(Lower(whole));
  // The lambda gathers the failures of naming, mapping and sending in one status, so that refused
  // is cut back in one place.
  Status st = [&]() -> Status {
    KR_ASSIGN_OR_RETURN(std::string ldap_dn, naming_.Dn(whole));
    KR_ASSIGN_OR_RETURN(LdapEdit edit, LdapEditOf(*map_, naming_, parts, refused));
    return ApplyLdapEdit(*conn_, ldap_dn, std::move(edit), changed);
  }();
  if (!st.ok()) {
    if (refused) refused->resize(refused_before);
    return st;
  }
  ++pending_;
  return st;
}

Result<bool> LdapBulkLoad::Exists(std::string_view dn) {
  KR_RETURN_IF_ERROR(EnsureBatch());
  std::string_view whole = TrimView(dn);
  auto ldap_dn = naming_.Dn(whole);
  if (!ldap_dn.ok()) {
    // A name that is not legal can belong to no entry, so the answer is no; other failures are
    // passed on.
    if (ldap_dn.status().Is(KR_ERR_ILLEGAL_NAME)) return false;
    return ldap_dn.status();
  }
  return Known(Lower(whole), *ldap_dn);
}

// The pointer is borrowed from map_, which is assigned again when a new batch opens, so it should
// be fetched anew after a Commit.
Result<const store::Schema*> LdapBulkLoad::CurrentSchema() {
  KR_RETURN_IF_ERROR(EnsureBatch());
  return &map_->schema();
}

// Without wait nothing is read from the connection: the result holds the answers that other calls
// took while waiting for their own.
std::vector<LdapBulkLoad::Answer> LdapBulkLoad::TakeAnswers(bool wait) {
  if (wait) {
    while (adds_.outstanding() > 0) TakeOne();
  }
  std::vector<Answer> out(std::make_move_iterator(answers_.begin()),
                          std::make_move_iterator(answers_.end()));
  answers_.clear();
  return out;
}

// Refused adds do not fail the commit; their outcomes stay in answers_. The next call that needs a
// batch opens one and reads the schema again.
Status LdapBulkLoad::Commit() {
  while (adds_.outstanding() > 0) TakeOne();
  open_ = false;
  pending_ = 0;
  // Parents are looked up again by the next batch: another writer may have changed the tree
  // between the two.
  known_.clear();
  return conn_->broken() ? Status::Error(KR_ERR_CONNECTION, "the LDAP server went away during the load")
                         : Status::Ok();
}

}  // namespace dircli
