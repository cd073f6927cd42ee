// LdapWalk: an ordered walk over an LDAP tree's entries, on a list the server keeps sorted (server-side sort and virtual list view, ldap/sorted_view.h).
//
// The indexes as sort keys, each by caseIgnoreOrderingMatch (the store's order without regard
// to case):
//  - "Surname", "Given Name", "CN", "UniqueID": the field's attribute through the schema map
//    (sn, givenName, cn, uid). As in the store an entry sorts by its lowest value, and entries
//    without one come after all others. A server without the attribute type gives the order of
//    the ties alone.
//  - "_BaseClass,_RDN": structuralObjectClass, which groups the entries by base layout. The
//    server orders the groups by class name (inetOrgPerson before organizationalUnit), so the
//    walk finds where each group starts (two requests per group when the list is made)
//    and puts the groups in the order of their layouts' names, as the store does
//    ("Organizational Unit" before "User"). Classes that map to one layout stay apart, one
//    after the other, each in its own order.
//  - Ties go by relative name as far as the server can sort by it. It cannot sort by the name
//    itself (slapd computes entryDN on demand and sorts it as absent), so the keys after the
//    first are naming attributes: the one most of the walk's first few entries are named by,
//    then the usual others (cn, ou, uid, o), up to five keys in all (slapd's
//    olcSssVlvMaxKeys; fewer when the server refuses that many). Entries named by one
//    attribute sort by their lowest value of it, and entries that lack it after those that
//    have it; what ties after all keys goes in the server's order (slapd: the order the
//    entries were made). So relative names of different naming attributes may come in
//    another order than the store's, and so may names whose case the server folds otherwise
//    than ASCII does.
//
// Positions are the walk's own arithmetic: SetPosition, Skip, AtFirst, AtEOF, Count, GetInfo and
// GetPosition send nothing. A read asks for the window from its position with as many entries
// as it may hand out (fewer at first when the buffer is small). Type-down under a field index
// asks the server by value (greaterThanOrEqual) and checks the answer against the entries
// around it, as slapd places a value that entries have after all of them; under
// "_BaseClass,_RDN" it goes to the layout's group and, for a relative name, searches that group
// by offset, a few entries per request. SetPositionFromIterator reads the source's entry and
// looks for it at the same place first, then by its keys. The count is the server's count of
// its list: the entries that matched when the list was made.
// An entry removed since keeps its place and reads pass over it; so do entries a dotted name
// cannot name, and, where the filter could not be said exactly in LDAP (LdapSearchFilter), the
// entries the client's check turns away.
//
// Clones share the view, and with it the connection, the server's list and the context id
// sent back: safe, as the list never changes once made, every request names its own target
// and window, and the requests of one thread go one at a time. A list the server let go or
// lost (the thread's views made room for others, a connection failed) is made again at the
// next request, with the entries that match then; positions past its new count stand at its
// end.
//
// Round trips. A read fetches up to 64 entries more than it hands out, on the side it goes
// (at a new place as many as the reads at the walk's last place took, a few at least; a
// type-down under a field index fetches them with its search by value), and the reads
// that follow -- of the current entry one place after another, or next and previous one at a
// time -- take them from that window instead of asking again. The list already fixes the
// order and count, so only the entries' contents could have moved on: the window stands for
// under a second, and not at all after this process sent any change (ldap::WritesSent) or
// once the list was made anew. A window the server answers short (entries removed since) is
// not kept. The sort itself, which costs the server a search and sort of every entry, is
// shared between walks of the same query (tree, login, base, scope, filter, index): when
// the last of a walk's clones ends, its list stays on its own connection for ten seconds, and
// a new walk of the thread takes it over if the server shows that nothing changed since it
// was made (SortedView::Reuse: the suffix's contextCSN, kept by the syncprov overlay, which
// moves with every change, those a mirror-mode peer replicates included, and costs one base
// search), with the tie keys it was made with: unchanged entries would give the naming
// sample that chose them again, so a walk that takes a list over sends no sample. Without
// such a marker every walk makes its list, and ending a walk closes its connection, which
// frees the list. Keeping connections open and binding once would not save the sort: slapd
// frees a list only when its connection closes, so a pooled connection would only hold lists
// nobody uses.
//
// Owned by its Walk (iterator.h); called on the walk's context's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dircli/backend.h"

namespace dircli {

class LdapWalk final : public RemoteWalk {
 public:
  // The walk of request on the context's LDAP tree; the server makes its list now, so a
  // missing base, a server without sorted views or one with no room fails here.
  static Result<std::shared_ptr<LdapWalk>> Make(Context& ctx, const WalkRequest& request);

  Result<std::shared_ptr<RemoteWalk>> Clone(Context& ctx) override;
  Result<bool> AtFirst(Context& ctx) override;
  Result<bool> AtEOF(Context& ctx) override;
  Status GetInfo(Context& ctx, KrIteratorInfo* info) override;
  Result<uint32_t> Count(Context& ctx) override;
  Result<uint32_t> Position(Context& ctx) override;
  Status SetPosition(Context& ctx, uint32_t position) override;
  Status SetPositionFrom(Context& ctx, RemoteWalk& source) override;
  Status TypeDown(Context& ctx, const char* index, const char* value, uint32_t mode) override;
  Result<bool> Skip(Context& ctx, int32_t count) override;
  Status Read(Context& ctx, ReadKind kind, uint32_t count, int32_t* iteration,
              KrBufferHandle result) override;

  struct Plan;  // what clones share: the view, the order, the fields, the groups

  explicit LdapWalk(std::shared_ptr<Plan> plan) : plan_(std::move(plan)) {}

 private:
  uint32_t Clamped();
  void MoveTo(uint32_t position);

  std::shared_ptr<Plan> plan_;
  uint32_t position_ = 0;
  // A read whose result buffer filled first: its handle, what it still owes and its direction.
  int32_t pending_ = -1;
  uint32_t pending_left_ = 0;
  bool pending_forward_ = true;
  int32_t next_pending_ = 1;
  // How many entries a read asks the server for at once: grows while whole windows fit the
  // caller's buffers, and shrinks to what fitted when one fills.
  uint32_t window_ = 16;
};

}  // namespace dircli
