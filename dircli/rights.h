// Rights: what the logged-in name of a session may do with an entry and its fields, from "Object ACL" grants.
//
// Rules. A supervisor of the tree (see Session) may do everything and no ACL is read for it.
// Any other name holds the union of the grants on the entry and on each of its ancestors that
// name it: grants to its own distinguished name, to "[Root]" (every logged-in name) and to
// "[Public]" (everyone, logged in or not; the only subject an anonymous context matches).
// An ACL value is {protected name, subject, privileges}: the protected name "[Entry Rights]"
// grants entry rights, "[All Fields Rights]" field rights to every field, and a field name
// field rights to that field alone. The entry supervisor right implies every entry and field
// right; the field supervisor right every right to the fields it covers; read implies
// compare and write implies self.
//
// A RightsCache lives inside one Session (one operation, one transaction, one thread) and keeps
// the rights inherited at each ancestor it has met, so the entries of one listing or search,
// which share their parents, cost one ACL read each plus one per distinct ancestor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dircli/status.h"
#include "dircli/store/store.h"

namespace dircli {

namespace admin {
struct RequestPart;  // admin.h
}  // namespace admin

class Session;
struct FieldValues;
using admin::RequestPart;

namespace rights {
// Entry rights (protected name "[Entry Rights]").
inline constexpr uint32_t kEntryBrowse = 1;
inline constexpr uint32_t kEntryAdd = 2;
inline constexpr uint32_t kEntryDelete = 4;
inline constexpr uint32_t kEntryRename = 8;
inline constexpr uint32_t kEntrySupervisor = 16;
inline constexpr uint32_t kEntryMask = 31;
// Field rights (protected name "[All Fields Rights]" or a field name).
inline constexpr uint32_t kFieldCompare = 1;
inline constexpr uint32_t kFieldRead = 2;
inline constexpr uint32_t kFieldWrite = 4;
inline constexpr uint32_t kFieldSelf = 8;
inline constexpr uint32_t kFieldSupervisor = 32;
inline constexpr uint32_t kFieldMask = 47;

inline constexpr std::string_view kEntryRightsName = "[Entry Rights]";
inline constexpr std::string_view kAllFieldsRightsName = "[All Fields Rights]";
inline constexpr std::string_view kPublicSubject = "[Public]";
inline constexpr std::string_view kRootSubject = "[Root]";
}  // namespace rights

// A distinguished name in the one spelling names compare by: relative names lowered and
// trimmed, joined by "."; "[Root]" lowered for the root.
std::string CanonicalDn(std::string_view dn);

// The rights one name holds on one entry.
class Rights {
 public:
  // Adds the privileges of one grant for the protected name it names.
  void Grant(std::string_view protected_name, uint32_t privileges);
  void Merge(const Rights& other);

  // Entry rights, the supervisor right standing for all of them.
  uint32_t EntryRights() const;
  // Field rights to one field (any case), with what each right implies.
  uint32_t FieldRights(std::string_view field_name) const;

 private:
  uint32_t entry_ = 0;
  uint32_t all_fields_ = 0;
  std::vector<std::pair<std::string, uint32_t>> fields_;  // lowered field name, rights
};

class RightsCache {
 public:
  // The rights of the session's name on entry (a supervisor of the tree is not asked here).
  Result<Rights> Of(Session& session, const store::EntryRow& entry);

 private:
  // The rights at an entry, inherited and its own; kept for the rest of the operation.
  Result<const Rights*> At(Session& session, int64_t id);
  // The grants on one entry that name the session's name.
  Result<Rights> Granted(Session& session, int64_t id);

  std::unordered_map<int64_t, Rights> at_;
  bool me_known_ = false;
  std::string me_;  // canonical distinguished name of the login; empty when anonymous
};

// Drops from fields those the session's name may not read on entry. True when any was dropped.
Result<bool> WithholdUnreadable(Session& session, const store::EntryRow& entry,
                                std::vector<FieldValues>* fields);

// Rights a request needs, checked before anything changes. An add needs the add right on the
// parent. A modify needs write to each field it changes, or self when a change only adds or
// removes the login's own name as a distinguished-name value. ACL values grant rights, so
// writing them (in a modify, or in an add, on the parent) needs the entry supervisor right:
// write to all fields is no way to grant oneself more.
Status RequireAddRights(Session& session, const store::EntryRow& parent,
                        const std::vector<RequestPart>& parts);
Status RequireModifyRights(Session& session, const store::EntryRow& entry,
                           const std::vector<RequestPart>& parts);

// The subjects, as written, that the tree root's ACL grants the entry supervisor right: the
// supervisors of the tree.
Result<std::vector<std::string>> RootSupervisorSubjects(store::Store& st,
                                                        const store::Schema& schema);

// The tree keeps a way in. A login and the supervisor right go by distinguished name (the
// configuration names the login's entry, a grant on the root names its holder), and removing,
// renaming or moving an entry takes its name and every name below it. Answers
// KR_ERR_LOGIN_OR_LAST_SUPERVISOR when entry is or holds the session's login, or the last
// supervisor that can log in (a named one whose entry has a password); a grant to "[Root]" or
// "[Public]" makes a supervisor of every login, so then no named one is the last.
Status RequireTreeStaysOpen(Session& session, const store::EntryRow& entry);

}  // namespace dircli
