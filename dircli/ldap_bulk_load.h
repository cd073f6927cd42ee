// LdapBulkLoad: a bulk load of an LDAP tree, the adds pipelined on a connection of its own with each parent's add answered before its children are sent.
//
// What admin::BulkLoad (admin.h) does on an LDAP tree; it belongs to that loader's thread. The
// server makes each operation on its own, so a "batch" here only marks where the loader waits
// for every answer (Commit): nothing is rolled back. Adds go out without waiting for the answers
// between them, up to kWindow at a time; the server may make outstanding adds in any order, so
// an entry is sent only once its parent's add has been answered (or its parent was found), and
// not while an add of the same name is outstanding. Names are dotted names counted from
// "[Root]", the tree's base entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dircli/context.h"
#include "dircli/field_values.h"
#include "dircli/ldap/ldap_connection.h"
#include "dircli/ldap/ldap_write.h"
#include "dircli/ldap_schema_map.h"
#include "dircli/ldap_update.h"
#include "dircli/status.h"

namespace dircli {

class LdapBulkLoad {
 public:
  // Adds outstanding at most: enough to keep the server busy, well under what a server lets
  // one session have pending before it stops reading.
  static constexpr size_t kWindow = 128;

  // Opens a connection of the load's own to ctx's tree (an LDAP tree) and reads its schema.
  // ctx outlives the load.
  static Result<std::unique_ptr<LdapBulkLoad>> Open(Context& ctx);
  ~LdapBulkLoad();
  LdapBulkLoad(const LdapBulkLoad&) = delete;
  LdapBulkLoad& operator=(const LdapBulkLoad&) = delete;

  struct Answer {
    uint64_t ticket = 0;
    Status outcome;
  };

  // An add as KrDSAddEntry would make it, refused as BulkLoad::Add says. With ticket null the
  // answer is waited for. Otherwise a success only says the add was sent: *ticket (never 0)
  // names it, and its answer comes through TakeAnswers. A missing parent is answered at once,
  // KR_ERR_ENTRY_NOT_FOUND, whatever the ticket.
  Status Add(std::string_view dn, const std::vector<RequestPart>& parts,
             std::vector<RefusedValue>* refused, uint64_t* ticket);
  // A modify as KrDSModifyEntry would make it; changed as BulkLoad::Modify says.
  Status Modify(std::string_view dn, const std::vector<RequestPart>& parts,
                std::vector<RefusedValue>* refused, bool* changed);
  Result<bool> Exists(std::string_view dn);
  // The schema of the open batch (opening one): read again when a batch opens.
  Result<const store::Schema*> CurrentSchema();
  // The answers of ticketed adds that came, in the order they came; with wait, first every
  // outstanding add's.
  std::vector<Answer> TakeAnswers(bool wait);
  // Waits for every outstanding add; their answers wait in TakeAnswers. Closes the batch.
  Status Commit();

  uint64_t batches() const { return batches_; }
  uint64_t open_batch() const { return open_ ? batches_ : 0; }
  size_t pending() const { return pending_; }

 private:
  struct Sent {
    uint64_t ticket = 0;  // 0: a caller waits for it
    std::string key;      // the lowered dotted name
    std::string dn;
    bool container = false;
  };

  LdapBulkLoad(Context& ctx, LdapNaming naming, std::unique_ptr<ldap::LdapConnection> conn);
  Status EnsureBatch();
  // Takes the next answer and settles it: a waited-for add's goes to waited_, others queue.
  void TakeOne();
  // Takes answers until the add of msgid has its own, which is returned.
  Status WaitFor(int msgid);
  // Waits for an outstanding add of the lowered name key, if there is one.
  void WaitForName(const std::string& key);
  Result<bool> Known(const std::string& key, const std::string& dn);

  Context& ctx_;
  LdapNaming naming_;
  std::unique_ptr<ldap::LdapConnection> conn_;
  ldap::PipelinedAdds adds_;
  std::shared_ptr<const LdapSchemaMap> map_;
  std::unordered_map<int, Sent> sent_;          // by message id
  std::unordered_map<std::string, int> by_key_;  // outstanding adds by lowered name
  std::unordered_set<std::string> known_;        // containers this batch added or found
  std::deque<Answer> answers_;
  std::unordered_map<int, Status> waited_;       // answers of waited-for adds taken early
  uint64_t next_ticket_ = 1;
  uint64_t batches_ = 0;
  bool open_ = false;
  size_t pending_ = 0;
  std::string key_;  // scratch
};

}  // namespace dircli
