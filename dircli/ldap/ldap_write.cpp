// Add, modify, delete and modrdn over libldap, and pipelined adds.
#include "dircli/ldap/ldap_write.h"

#include <ldap.h>
#include <sys/time.h>

#include <atomic>

namespace dircli::ldap {
namespace {

// The LDAPMod array libldap takes for changes; it points into changes, which must outlive it.
class ModArray {
 public:
  // Sizes every array before taking an address, since the mods hold raw pointers into the vectors.
  // For two changes with 2 and 0 values, value_count is 3 + 1 = 4 and pointers_ needs 3 places.
  explicit ModArray(const std::vector<Change>& changes) {
    size_t value_count = 0;
    for (const Change& c : changes) value_count += c.values.size() + 1;
    mods_.resize(changes.size());
    values_.reserve(value_count);  // never moves: mods point into it
    vals_.reserve(value_count);
    pointers_.reserve(changes.size() + 1);
    for (size_t i = 0; i < changes.size(); ++i) {
      const Change& c = changes[i];
      LDAPMod& m = mods_[i];
      // LDAP_MOD_BVALUES makes libldap read values by length, so a value holding zero bytes goes
      // out whole.
      m.mod_op = LDAP_MOD_BVALUES | (c.op == Change::Op::kAdd      ? LDAP_MOD_ADD
                                     : c.op == Change::Op::kDelete ? LDAP_MOD_DELETE
                                                                   : LDAP_MOD_REPLACE);
      m.mod_type = const_cast<char*>(c.attribute.c_str());
      // A replace without values also removes the attribute. An add without values takes the other
      // branch and gets a list holding just the terminator.
      if (c.values.empty() && c.op != Change::Op::kAdd) {
        m.mod_bvalues = nullptr;  // the whole attribute
      } else {
        // Where this change's run starts in the shared vals_. After a first change with 2 values
        // (places 0 and 1, null at 2), the second starts at 3.
        const size_t first = vals_.size();
        for (const std::string& v : c.values) {
          values_.push_back(berval{static_cast<ber_len_t>(v.size()), const_cast<char*>(v.data())});
          vals_.push_back(&values_.back());
        }
        vals_.push_back(nullptr);
        m.mod_bvalues = &vals_[first];
      }
      pointers_.push_back(&m);
    }
    pointers_.push_back(nullptr);
  }
  // A copy's pointers would still lead into the source's vectors.
  ModArray(const ModArray&) = delete;
  ModArray& operator=(const ModArray&) = delete;

  LDAPMod** get() { return pointers_.data(); }

 private:
  std::vector<LDAPMod> mods_;
  std::vector<berval> values_;
  std::vector<berval*> vals_;
  std::vector<LDAPMod*> pointers_;
};

// Waits for the answer of msgid and gives its outcome.
Status Outcome(LdapConnection& conn, int msgid, const std::string& what) {
  KR_ASSIGN_OR_RETURN(Message answer, conn.Await(msgid, what));
  return conn.Check(answer.get(), what);
}

timeval Seconds(uint32_t seconds) { return timeval{static_cast<time_t>(seconds), 0}; }

// Counted as each change is sent, before its answer: a read that follows it may see it.
std::atomic<uint64_t> writes_sent{0};

// Relaxed order is enough: the counter publishes no other data. It runs before the libldap call,
// so a send that fails is counted too.
void CountWrite() { writes_sent.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// Counts the changes of all threads in the process, whichever connection sent them.
uint64_t WritesSent() { return writes_sent.load(std::memory_order_relaxed); }

Status AddEntry(LdapConnection& conn, const std::string& dn, const std::vector<Change>& attributes) {
  const std::string what = "adding " + dn;
  ModArray mods(attributes);
  int msgid = 0;
  CountWrite();
  const int rc = ldap_add_ext(conn.get(), dn.c_str(), mods.get(), nullptr, nullptr, &msgid);
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, what);
  return Outcome(conn, msgid, what);
}

Status ModifyEntry(LdapConnection& conn, const std::string& dn, const std::vector<Change>& changes,
                   bool permissive) {
  const std::string what = "changing " + dn;
  ModArray mods(changes);
  char oid[] = LDAP_CONTROL_X_PERMISSIVE_MODIFY;
  // Permissive modify lets an add of a value already there, or a delete of one that is missing,
  // succeed. The final 1 marks the control critical, so a server without it refuses the change
  // instead of applying it strictly.
  LDAPControl control{oid, berval{0, nullptr}, 1};
  LDAPControl* controls[] = {&control, nullptr};
  int msgid = 0;
  CountWrite();
  const int rc = ldap_modify_ext(conn.get(), dn.c_str(), mods.get(),
                                 permissive ? controls : nullptr, nullptr, &msgid);
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, what);
  return Outcome(conn, msgid, what);
}

Status DeleteEntry(LdapConnection& conn, const std::string& dn) {
  const std::string what = "removing " + dn;
  int msgid = 0;
  CountWrite();
  const int rc = ldap_delete_ext(conn.get(), dn.c_str(), nullptr, nullptr, &msgid);
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, what);
  return Outcome(conn, msgid, what);
}

// A null new_superior keeps the entry under its present parent; only the RDN changes.
Status RenameEntry(LdapConnection& conn, const std::string& dn, const std::string& new_rdn,
                   const std::string* new_superior, bool delete_old_rdn) {
  const std::string what = (new_superior ? "moving " : "renaming ") + dn;
  int msgid = 0;
  CountWrite();
  const int rc = ldap_rename(conn.get(), dn.c_str(), new_rdn.c_str(),
                             new_superior ? new_superior->c_str() : nullptr,
                             delete_old_rdn ? 1 : 0, nullptr, nullptr, &msgid);
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, what);
  return Outcome(conn, msgid, what);
}

// Gives up the answers nobody collected. An abandon undoes nothing: the server may already have
// made those entries, or may still make them.
PipelinedAdds::~PipelinedAdds() {
  // Nothing is sent on a session known lost (libldap keeps an abandon it could not send).
  if (conn_.broken()) return;
  for (const auto& [msgid, what] : sent_) ldap_abandon_ext(conn_.get(), msgid, nullptr, nullptr);
}

// Returns the message id that Next later gives with the outcome. An add that fails here is not
// entered in sent_, so Next never reports it. Once lost_ is set, nothing more is sent.
Result<int> PipelinedAdds::Send(const std::string& dn, const std::vector<Change>& attributes) {
  std::string what = "adding " + dn;
  if (!lost_.ok()) return lost_;
  ModArray mods(attributes);
  int msgid = 0;
  CountWrite();
  const int rc = ldap_add_ext(conn_.get(), dn.c_str(), mods.get(), nullptr, nullptr, &msgid);
  if (rc != LDAP_SUCCESS) return conn_.Fail(rc, what);
  sent_.emplace(msgid, std::move(what));
  return msgid;
}

// Gives one outcome per call, in the order answers arrive, which need not be the order of sending;
// callers match them by id. The id is 0 when nothing is outstanding.
PipelinedAdds::Answer PipelinedAdds::Next() {
  if (sent_.empty()) return {0, Status::Error(KR_ERR_INVALID_REQUEST, "no add is outstanding")};
  if (lost_.ok()) {
    timeval timeout = Seconds(conn_.config().timeout_seconds);
    LDAPMessage* raw = nullptr;
    // LDAP_RES_ANY takes the next answer to any request on this handle, and one not found in sent_
    // is discarded. Another operation's answer must therefore not be pending on the connection
    // meanwhile.
    const int rc = ldap_result(conn_.get(), LDAP_RES_ANY, LDAP_MSG_ONE, &timeout, &raw);
    Message message(raw);
    if (rc > 0) {
      auto it = sent_.find(ldap_msgid(message.get()));
      if (it != sent_.end()) {
        // Built before the erase, which invalidates the iterator it reads.
        Answer answer{it->first, conn_.Check(message.get(), it->second)};
        sent_.erase(it);
        return answer;
      }
      // An answer of nothing outstanding (an add given up before) is passed over.
      return Next();
    }
    // A result of 0 means the wait ran out; LDAP_TIMEOUT then maps to KR_ERR_CONNECTION.
    const int code = rc < 0 ? ResultFailureCode(conn_.get()) : LDAP_TIMEOUT;
    if (rc == 0) {
      for (const auto& [msgid, what] : sent_) ldap_abandon_ext(conn_.get(), msgid, nullptr, nullptr);
    }
    // With every add given up the session's stream is past use, whatever the code said.
    conn_.MarkBroken();
    // sent_ stays filled so that each add still gets its own failure. With 3 outstanding, this
    // call and the next two return one each without waiting again, and a fourth finds none.
    lost_ =
        conn_.Fail(code, "waiting for the answers of " + std::to_string(sent_.size()) + " adds");
  }
  auto it = sent_.begin();
  // This failure means the outcome is unknown, not that the entry is absent: the server may have
  // added it before the session was lost.
  Answer answer{it->first, Status::Error(lost_.code(), it->second + ": " + lost_.detail())};
  sent_.erase(it);
  return answer;
}

}  // namespace dircli::ldap
