// The paged searches behind LDAP listings and searches: started on the context's connection (or one of their own), kept open in the iteration between result buffers.
//
// Called on the context's thread. An iteration that ends, is closed (KrDSCloseIteration) or
// goes with its context drops its search, which abandons it on the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dircli/buffer.h"
#include "dircli/context.h"
#include "dircli/ldap/paged_search.h"
#include "dircli/status.h"

namespace dircli {

// Entries per page of listings and searches, whatever the result buffer holds: each page
// costs a round trip and a search of its own on the server (slapd finds the candidates again
// for every page), while the pages stream into as many buffers as the caller reads. At most
// two pages wait in memory.
inline constexpr uint32_t kPageEntries = 1000;

// Starts request as a paged search. The context's connection carries one unfinished paged
// search at a time; while another listing of this thread holds it, the search opens a
// connection of its own to the same server, which lives as long as the search.
Result<std::shared_ptr<ldap::PagedSearch>> StartPagedSearch(Context& ctx,
                                                            ldap::LdapConnection& conn,
                                                            ldap::SearchRequest request,
                                                            uint32_t page_size, std::string what);

// What placing one found entry into a result did.
enum class Placed { kWritten, kPassedOver, kNoRoom };

// Takes the search's entries into out (started and empty) while they fit, place(entry)
// writing or passing over each; the entries placed or passed over leave the search. True when
// entries remain. KR_ERR_RESULT_TOO_SMALL, out emptied, when the first entry to be written
// does not fit. A failure of the search or of place (which may answer a Result<Placed>) after
// entries were written waits for the next call.
template <typename Place>
Result<bool> FillResult(ldap::PagedSearch& search, Buffer& out, uint32_t* written, Place&& place) {
  while (true) {
    Result<const ldap::LdapEntry*> front = search.Front();
    if (!front.ok()) {
      if (*written == 0) return front.status();
      return true;
    }
    if (!*front) return false;
    // An entry that cannot be placed stays at the front: refused now when it is the first,
    // else at the next call.
    Result<Placed> placed = place(**front);
    if (!placed.ok()) {
      if (*written > 0) return true;
      StartResult(out);
      return placed.status();
    }
    switch (*placed) {
      case Placed::kNoRoom:
        if (*written > 0) return true;
        StartResult(out);
        return Status::Error(KR_ERR_RESULT_TOO_SMALL, "an entry does not fit the result buffer");
      case Placed::kWritten: ++*written; break;
      case Placed::kPassedOver: break;
    }
    search.Pop();
  }
}

// The search an iteration holds (null for a fresh one).
inline std::shared_ptr<ldap::PagedSearch> PagedSearchOf(const Iteration& it) {
  return std::static_pointer_cast<ldap::PagedSearch>(it.open_search);
}

}  // namespace dircli
