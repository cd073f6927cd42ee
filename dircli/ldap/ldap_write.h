// The changing LDAP operations: add, modify, delete and modrdn, and adds sent without waiting for each answer.
//
// Everything runs on the thread that holds the connection (ldap_connection.h). Names and values
// arrive as the server takes them: LDAP names already escaped, values as bytes. Failures are
// the connection's statuses (LdapConnection::Fail), naming the operation and its target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/status.h"

namespace dircli::ldap {

// One attribute of an add, or one change of a modify, with its values. A replace without
// values takes the attribute away, and is no failure when the entry has none.
struct Change {
  enum class Op { kAdd, kDelete, kReplace };
  Op op = Op::kAdd;
  std::string attribute;
  std::vector<std::string> values;
};

// How many changing operations this process has sent to any server, on any thread: what a
// client keeps of entries' contents is good only while this stays the same.
uint64_t WritesSent();

Status AddEntry(LdapConnection& conn, const std::string& dn, const std::vector<Change>& attributes);

// One modify request: every change is made, or none. permissive: adding a value the entry
// holds, or deleting one it lacks, is no failure (the permissive modify control).
Status ModifyEntry(LdapConnection& conn, const std::string& dn, const std::vector<Change>& changes,
                   bool permissive = false);

Status DeleteEntry(LdapConnection& conn, const std::string& dn);

// modrdn: new_rdn is escaped; new_superior null keeps the parent.
Status RenameEntry(LdapConnection& conn, const std::string& dn, const std::string& new_rdn,
                   const std::string* new_superior, bool delete_old_rdn);

// Adds sent one after another without waiting for the answers between them, which the server
// gives as it finishes each. The connection must outlive this; nothing else may read answers
// from it while adds are outstanding. The server may carry out outstanding adds in any order,
// so an entry must not be sent before its parent's answer came.
class PipelinedAdds {
 public:
  explicit PipelinedAdds(LdapConnection& conn) : conn_(conn) {}
  PipelinedAdds(const PipelinedAdds&) = delete;
  PipelinedAdds& operator=(const PipelinedAdds&) = delete;
  // Outstanding adds are abandoned: the server may have made them or not.
  ~PipelinedAdds();

  // Sends the add; its message id names its answer.
  Result<int> Send(const std::string& dn, const std::vector<Change>& attributes);

  struct Answer {
    int msgid = 0;
    Status outcome;
  };
  // The next answer to come, of any outstanding add, waiting for it up to the connection's
  // timeout. A failure to wait (the server went away, the time ran out) is the outcome of every
  // add still outstanding, which are then given up: Next gives them one by one.
  Answer Next();

  size_t outstanding() const { return sent_.size(); }
  bool Outstanding(int msgid) const { return sent_.count(msgid) > 0; }

 private:
  LdapConnection& conn_;
  std::unordered_map<int, std::string> sent_;  // message id to what it does, for messages
  Status lost_;  // why the outstanding adds were given up, once they were
};

}  // namespace dircli::ldap
