// Session: one client operation's transaction on the context's tree, with its login identity and rights.
//
// Lives for one KrDS* call on the context's thread. Start takes the thread's pooled
// connection for the tree, checks the login (verified once per thread, store and
// configuration), and begins the transaction; the destructor rolls back what was not
// committed.
#pragma once

#include <string>
#include <string_view>

#include "dircli/context.h"
#include "dircli/names.h"
#include "dircli/rights.h"
#include "dircli/store/connection_pool.h"
#include "dircli/store/store.h"

namespace dircli {

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Open and then Begin.
  Status Start(Context& ctx, bool write);
  // Takes the connection and checks the login, without a transaction yet.
  Status Open(Context& ctx);
  Status Begin(bool write);
  Status Commit();

  store::PooledStore& pooled() { return *pooled_; }
  store::Store& store() { return *pooled_->store; }
  // The schema as of this transaction; a store failure while loading it throws.
  const store::Schema& schema();
  const store::Identity& who() const { return login_->who; }

  // The entry a name stands for, counted from the context's name context. follow: an alias
  // found on the way stands for the entry it names. dn: the entry's distinguished name.
  // *alias_on_way, when given: whether an entry the walk went through before the last was an
  // alias.
  Result<store::EntryRow> Resolve(std::string_view name, bool follow, std::string* dn = nullptr,
                                  bool* alias_on_way = nullptr);
  // The parent entry and the relative name of a name to create.
  Result<std::pair<store::EntryRow, Rdn>> ResolveParent(std::string_view name);
  // The entry an alias entry names (the entry itself when it is no alias).
  Result<store::EntryRow> FollowAlias(store::EntryRow entry);

  // Rights of the logged-in name (rules in dircli/rights.h). A supervisor of the tree takes a
  // fast path that reads no ACL; other names pay one ACL read per entry asked about and one
  // per distinct ancestor per operation. The Require* forms answer KR_ERR_NO_RIGHTS (-672).
  //
  // Whether the name may see the entry: searches and walks call it for every entry they
  // return and leave out entries it answers false for; reads by name answer -672 instead.
  Result<bool> CanBrowse(const store::EntryRow& entry);
  Result<bool> HasEntryRight(const store::EntryRow& entry, uint32_t right);
  // Field rights to one field, or (by the name "[All Fields Rights]") to every field.
  Result<bool> HasFieldRight(const store::EntryRow& entry, std::string_view field, uint32_t right);
  Result<bool> HasFieldRight(const store::EntryRow& entry, const store::FieldTypeDef& field,
                             uint32_t right) {
    return HasFieldRight(entry, field.name, right);
  }
  // Every right of a name that is no supervisor on one entry, as the Has* forms read them.
  Result<Rights> RightsOn(const store::EntryRow& entry) { return rights_.Of(*this, entry); }
  Status RequireEntryRight(const store::EntryRow& entry, uint32_t right);
  Status RequireFieldRight(const store::EntryRow& entry, std::string_view field, uint32_t right);
  Status RequireFieldRight(const store::EntryRow& entry, const store::FieldTypeDef& field,
                           uint32_t right) {
    return RequireFieldRight(entry, field.name, right);
  }
  // Schema changes: the login holds the entry supervisor right on the tree root.
  Status RequireTreeSupervisor();
  // Whether the login is this entry itself.
  bool IsSelf(int64_t entry) const {
    return !who().anonymous && entry != 0 && entry == who().entry;
  }

  // The entry information record of an entry.
  KrEntryInfo InfoOf(const store::EntryRow& entry);

 private:
  Status CheckLogin(Context& ctx, const TreeConfig& conf, store::LoginVerdict* verdict);

  Context* ctx_ = nullptr;
  store::PooledStore* pooled_ = nullptr;
  const store::LoginVerdict* login_ = nullptr;
  const store::Schema* schema_ = nullptr;
  RightsCache rights_;
};

}  // namespace dircli
