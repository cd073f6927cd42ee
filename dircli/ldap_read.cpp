// Reading entries of LDAP trees: entry information, and fields into result buffers part by part, each call one base-scope search.
//
// A find followed at once by a field read of the same entry (the object model's Item, then a
// field of it) costs one search, not two: the find asks for the entry's user attributes as
// well, and hands the answer it read (decoded only as far as the information record needs; the
// read decodes the fields it asks for) to the thread's very next tree operation, if that is a
// field read of the same entry of the same tree under the same login, within kHandedFor, no
// change was sent to any LDAP server by this process since the find went out, and the answer
// holds what the read asks for. The read then answers as of the find just before it: a change
// another process makes in between shows at the next read, as it would had it come a moment
// later. Which user attributes a find asks for is learnt from the reads after the thread's
// finds (Prefetch): all of them at first, the named fields' alone once reads keep naming
// them, none once finds keep going unread (a host that finds entries to change them); a read
// wanting what its find did not ask for searches on its own, and the next finds ask for it.
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap/ldap_write.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_entry_result.h"
#include "dircli/ldap_names.h"
#include "dircli/ldap_session.h"
#include "dircli/ldap_update.h"

namespace dircli {
namespace {

// Children counted for an information record at most: past it the count says "this many or
// more", and a count costs no more than this many names from the server.
constexpr int kCountedChildren = 1000;

// How long a find's entry waits for the read that follows it. The two calls of one step of a
// host come microseconds apart; a quarter of a second still covers a host stalled by a loaded
// machine or a collector, and stays well inside the second by which LDAP servers stamp
// changes, so the answer is never older than what the entry's own time stamp could tell.
constexpr auto kHandedFor = std::chrono::milliseconds(250);

// How finds learn what to ask for besides their information record (Prefetch): after this
// many reads in a row that took a find's answer and named their fields, finds that asked for
// every user attribute ask for those fields' alone; after this many finds in a row whose
// answer no read took, finds ask for no user attribute.
constexpr int kNamedReadsToNarrow = 8;
constexpr int kUnreadFindsToDrop = 8;

// The user attributes the thread's finds ask for: every one at first; then those the reads
// after them asked for lately. A read wanting more than its find asked for searches on its
// own, and the thread's next finds ask for that too.
struct Prefetch {
  bool all = true;
  std::vector<std::string> attributes;  // when not all
  int unread = 0;                       // finds in a row whose answer no read took
  int named_reads = 0;                  // reads in a row, while all, that named their fields
  std::vector<std::string> named;       // what those reads asked for
};

Prefetch& Prefetched() {
  thread_local Prefetch prefetch;
  return prefetch;
}

bool Holds(const std::vector<std::string>& attributes, std::string_view attribute) {
  return std::ranges::any_of(attributes,
                             [&](const std::string& a) { return EqualsNoCase(a, attribute); });
}

void AddNew(const std::vector<std::string>& from, std::vector<std::string>* to) {
  for (const std::string& a : from) {
    if (a != ldap::kNoAttributes && !Holds(*to, a)) to->push_back(a);
  }
}

// Whether a find's answer made with p holds what a read asking for these attributes needs.
bool Covers(const Prefetch& p, const FieldChoice& choice, const std::vector<std::string>& wanted) {
  if (p.all) return true;
  if (choice.all) return false;
  return std::ranges::all_of(wanted, [&](const std::string& a) {
    return a == ldap::kNoAttributes || EqualsNoCase(a, ldap::kObjectClassAttribute) ||
           Holds(p.attributes, a);
  });
}

// A read took the answer of the find just before it: what it asked for is learnt.
void Learn(Prefetch& p, const FieldChoice& choice, const std::vector<std::string>& wanted) {
  p.unread = 0;
  if (choice.all) {
    p.all = true;
    p.named_reads = 0;
    p.named.clear();
    return;
  }
  if (!p.all) {
    AddNew(wanted, &p.attributes);
    return;
  }
  AddNew(wanted, &p.named);
  if (++p.named_reads < kNamedReadsToNarrow) return;
  p.all = false;
  p.attributes = std::move(p.named);
  p.named = {};
  p.named_reads = 0;
}

// The entry the last find of this thread read, for the read that may follow it.
struct HandedEntry {
  uint64_t tree_call = 0;  // TreeCallsOnThisThread() during the find
  uint64_t writes = 0;     // ldap::WritesSent() before the find went out
  std::chrono::steady_clock::time_point at;  // when the find went out
  std::string tree;
  std::string login;
  std::string dn;  // the search base, as sent
  int deref = 0;
  // The entry with the attributes the find decoded (its information's), and the answer as
  // the server sent it, of which a read decodes the attributes it asks for.
  std::optional<ldap::LdapEntry> entry;
  ldap::SearchMessages answer;
  bool taken = false;  // a read of the entry came right after the find
};

HandedEntry& Handed() {
  thread_local HandedEntry handed;
  return handed;
}

std::string LoginOf(const TreeConfig& tree) {
  return (tree.sasl_external ? "external:" : "simple:") + tree.login_dn;
}

// The base-scope search for the entry a name stands for (aliases followed as the context
// says: the entry found is then the one the alias names).
Result<ldap::SearchRequest> BaseRequest(Context& ctx, ldap::LdapConnection& conn,
                                        const char* name, std::vector<std::string> attributes) {
  ldap::SearchRequest request;
  KR_ASSIGN_OR_RETURN(request.base, LdapDnOf(ctx, name, conn.config().base));
  request.scope = LDAP_SCOPE_BASE;
  request.deref = ctx.FollowsAliases() ? LDAP_DEREF_FINDING : LDAP_DEREF_NEVER;
  request.attributes = std::move(attributes);
  return request;
}

// The answer of the thread's last find, when this read may take it (its entry message first);
// the hand-off is used once either way.
std::optional<ldap::SearchMessages> TakeHanded(const TreeConfig& tree,
                                               const ldap::SearchRequest& request) {
  HandedEntry& h = Handed();
  std::optional<ldap::LdapEntry> entry = std::move(h.entry);
  ldap::SearchMessages answer = std::move(h.answer);
  h.entry.reset();
  h.answer = {};
  if (!entry || h.tree_call + 1 != TreeCallsOnThisThread() || h.writes != ldap::WritesSent() ||
      std::chrono::steady_clock::now() - h.at > kHandedFor || !EqualsNoCase(h.tree, tree.name) ||
      h.login != LoginOf(tree)) {
    return std::nullopt;
  }
  // The same entry: asked by the same name, or by the name of the entry found. Whether aliases
  // are followed only matters when an alias was found or followed: the entry found must be no
  // alias, and for a read that follows none, the one at the name itself.
  auto at_name = [&] { return SameLdapName(entry->dn, request.base); };
  bool same = false;
  if (h.deref == request.deref) {
    same = h.dn == request.base || at_name();
  } else if (!IsAliasEntry(*entry)) {
    same = (h.deref == LDAP_DEREF_NEVER && h.dn == request.base) || at_name();
  }
  if (!same || answer.entries.empty()) return std::nullopt;
  h.taken = true;
  return answer;
}

bool IsInfoAttribute(std::string_view type) {
  for (std::string_view a :
       {ldap::kObjectClassAttribute, kHasSubordinates, kNumSubordinates, kModifyTimestamp}) {
    if (EqualsNoCase(a, type)) return true;
  }
  return false;
}

// The attributes of an entry that hold the fields of choice; every one for all fields.
ldap::AttributeFilter FieldsFilter(const LdapSchemaMap& map, const FieldChoice& choice) {
  if (choice.all) return {};
  return [&map, &choice](std::string_view type) {
    std::string_view field = ldap::kObjectClassField;
    if (!EqualsNoCase(type, ldap::kObjectClassAttribute)) {
      const LdapField* f = map.FieldByAttribute(type);
      if (!f) return false;
      field = map.schema().field_types[f->field_type].name;
    }
    return std::ranges::any_of(choice.names,
                               [&](const std::string& name) { return EqualsNoCase(name, field); });
  };
}

Result<ldap::LdapEntry> ReadOne(ldap::LdapConnection& conn, const ldap::SearchRequest& request,
                                const char* name) {
  const std::string what = "reading " + std::string(name);
  KR_ASSIGN_OR_RETURN(ldap::SearchAnswer answer, ldap::SearchWhole(conn, request, what));
  // A server may hide an entry from a search it would refuse to name: the same to the caller.
  if (answer.entries.empty())
    return Status::Error(KR_ERR_ENTRY_NOT_FOUND, what + ": the server shows no such entry");
  return std::move(answer.entries.front());
}

}  // namespace

Status LdapBackendImpl::ReadEntryInfo(Context& ctx, const char* name,
                                      char name_out[KR_MAX_DN_BYTES], KrEntryInfo* info) {
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
  // What the reads after the thread's last finds wanted comes along.
  Prefetch& prefetch = Prefetched();
  HandedEntry& last = Handed();
  if (last.tree_call != 0 && !last.taken && ++prefetch.unread >= kUnreadFindsToDrop) {
    prefetch.all = false;
    prefetch.attributes.clear();
    prefetch.named_reads = 0;
    prefetch.named.clear();
  }
  last.tree_call = 0;
  last.taken = false;
  std::vector<std::string> attributes;
  if (prefetch.all) {
    attributes.emplace_back("*");
  } else {
    attributes = prefetch.attributes;
  }
  AddInfoAttributes(&attributes);
  KR_ASSIGN_OR_RETURN(ldap::SearchRequest request,
                      BaseRequest(ctx, *conn, name, std::move(attributes)));
  Handed().entry.reset();
  Handed().answer = {};
  const uint64_t writes = ldap::WritesSent();
  const auto sent_at = std::chrono::steady_clock::now();
  // Only what the information record is made of is decoded now; the read that may follow
  // decodes what it asks for from the same answer.
  const std::string what = "reading " + std::string(name);
  KR_ASSIGN_OR_RETURN(ldap::SearchMessages answer, ldap::SearchUndecoded(*conn, request, what));
  // A server may hide an entry from a search it would refuse to name: the same to the caller.
  if (answer.entries.empty())
    return Status::Error(KR_ERR_ENTRY_NOT_FOUND, what + ": the server shows no such entry");
  KR_ASSIGN_OR_RETURN(ldap::LdapEntry entry,
                      ldap::DecodeEntry(conn->get(), answer.entries.front(), IsInfoAttribute));
  const std::string& base = conn->config().base;
  KR_ASSIGN_OR_RETURN(std::string client_dn, ClientDnOf(entry.dn, base));
  KrEntryInfo read = InfoOfEntry(*map, entry, EqualsNoCase(client_dn, kRootName));
  // Without the server's own count, the children are counted when there are any, up to a
  // bound: one more search, which leaves (most entries) never cost.
  if (read.subordinateCount == 1 && !entry.Find(kNumSubordinates)) {
    ldap::SearchRequest children;
    children.base = entry.dn;
    children.scope = LDAP_SCOPE_ONELEVEL;
    children.attributes = {std::string(ldap::kNoAttributes)};
    children.size_limit = kCountedChildren;
    bool cut = false;
    auto counted =
        ldap::CountWhole(*conn, children, "counting the children of " + std::string(name), &cut);
    if (counted.ok()) {
      read.subordinateCount = *counted;
    } else if (counted.status().Is(KR_ERR_CONNECTION)) {
      return counted.status();
    }
  }
  if (name_out && !CopyOut(client_dn, name_out, KR_MAX_DN_BYTES)) {
    return Status::Error(KR_ERR_INVALID_REQUEST, "name too long");
  }
  if (info) *info = read;
  HandedEntry& handed = Handed();
  handed.tree_call = TreeCallsOnThisThread();
  handed.writes = writes;
  handed.at = sent_at;
  handed.tree = tree->name;
  handed.login = LoginOf(*tree);
  handed.dn = std::move(request.base);
  handed.deref = request.deref;
  handed.entry = std::move(entry);
  handed.answer = std::move(answer);
  return Status::Ok();
}

Status LdapBackendImpl::ReadEntry(Context& ctx, const char* name, uint32_t info_type,
                                  uint32_t all_fields, KrBufferHandle request, int32_t* iteration,
                                  KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  if (!all_fields && !FindBuffer(request))
    return Status::Error(KR_ERR_INVALID_HANDLE, "unknown request buffer");
  KR_ASSIGN_OR_RETURN(FieldChoice choice, FieldChoiceOf(info_type, all_fields, request));
  std::string signature = "ldap-read:" + std::string(name) + ":" + std::to_string(info_type) + ":" +
                          std::to_string(all_fields);
  KR_ASSIGN_OR_RETURN(Iteration it, LoadIteration(ctx, iteration, KR_ITER_LIST, signature));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  // Each part reads the entry again, asking only for the fields the read wants, and goes on
  // at the field and value where the last part ended. The find just before may have read it
  // already: its entry holds every user attribute, and the fields are all of them.
  KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
  KR_ASSIGN_OR_RETURN(ldap::SearchRequest read_request,
                      BaseRequest(ctx, *conn, name, AttributesFor(*map, choice)));
  ldap::LdapEntry entry;
  std::optional<ldap::SearchMessages> handed = TakeHanded(*tree, read_request);
  if (handed) {
    Prefetch& prefetch = Prefetched();
    const bool covered = Covers(prefetch, choice, read_request.attributes);
    Learn(prefetch, choice, read_request.attributes);
    if (!covered) handed.reset();
  }
  if (handed) {
    KR_ASSIGN_OR_RETURN(entry, ldap::DecodeEntry(conn->get(), handed->entries.front(),
                                                 FieldsFilter(*map, choice)));
  } else {
    KR_ASSIGN_OR_RETURN(entry, ReadOne(*conn, read_request, name));
  }
  KR_ASSIGN_OR_RETURN(std::vector<ResultField> fields,
                      ResultFieldsOf(*map, entry, choice, conn->config().base));
  if (fields.empty()) return Status::Error(KR_ERR_FIELD_NOT_FOUND, "the entry holds no such field");
  StartResult(*out);
  uint32_t written = 0;
  const bool more = AppendResultFields(*out, fields, choice.with_values, &it.position,
                                       &it.sub_position, &written);
  if (written == 0) {
    StartResult(*out);
    return Status::Error(KR_ERR_RESULT_TOO_SMALL, "the next value does not fit the result buffer");
  }
  SetResultCount(*out, written);
  SaveIteration(ctx, iteration, std::move(it), more);
  return Status::Ok();
}

}  // namespace dircli
