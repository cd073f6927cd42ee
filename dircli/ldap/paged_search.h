// PagedSearch: one search read page by page under the simple paged results control (RFC 2696), the next page asked for as soon as the last one has come.
//
// A paged search lives across client calls (a listing that spans several result buffers), so
// it holds a handle of its own on the session it started on (ldap_dup): the pool may close or
// replace its connection meanwhile, and the session stays open until the search lets go. One
// page is kept ahead of the reader at most: the request for the next page goes out when a page
// ends, unless a whole page still waits to be read, and then once the reader has taken it.
//
// A failure that says the server went away marks the session lost for the connection the
// search started on too (SessionHealth), so the pool hands that connection out no more.
//
// Servers keep one paged search's state per connection (a new paged search resets it), so a
// connection carries one unfinished paged search at a time: PagedSearchOpen tells the caller
// to start a second one on a connection of its own. Destroying an unfinished search abandons
// it. Used on the thread that owns the connection; not copyable.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/status.h"

namespace dircli::ldap {

// Whether an unfinished paged search holds conn's paged state.
bool PagedSearchOpen(const LdapConnection& conn);

class PagedSearch {
 public:
  // Sends the first page's request on conn; what names the search in failures.
  static Result<std::unique_ptr<PagedSearch>> Start(LdapConnection& conn, SearchRequest request,
                                                    uint32_t page_size, std::string what);
  ~PagedSearch();
  PagedSearch(const PagedSearch&) = delete;
  PagedSearch& operator=(const PagedSearch&) = delete;

  // The next entry, waiting for it up to the timeout; null at the end. A failure (the server's,
  // or a timeout, which abandons the search) comes again from every later call.
  Result<const LdapEntry*> Front();
  // Drops the entry Front gave.
  void Pop();

  // Abandons the search if it has not ended; Front then answers null.
  void Abandon();

 private:
  struct PassKey {};

 public:
  PagedSearch(PassKey, LDAP* ld, SearchRequest request, uint32_t page_size, std::string what,
              uint32_t timeout_seconds);

 private:
  // The request for the next page (the first while cookie_ is empty); libldap's code.
  int SendPage();
  // Takes what has arrived of the current page; with wait, waits for one message at least.
  Status Receive(bool wait);
  Status PageEnded(LDAPMessage* result);
  // Records the failure of the search and stops it; the entries that came stay to be read.
  Status Failed(int code, std::string_view diagnostic = {});
  void Stop();
  void Release();

  LDAP* ld_;  // the search's own handle on the session
  // The session's health, shared with the connection the search started on.
  std::shared_ptr<SessionHealth> health_;
  int fd_ = -1;
  SearchRequest request_;
  uint32_t page_size_;
  std::string what_;
  uint32_t timeout_seconds_;
  // Entries handed out between two looks at what has arrived without waiting.
  static constexpr uint32_t kLookEvery = 32;

  int msgid_ = -1;  // the page request in flight, -1 for none
  uint32_t since_look_ = 0;
  std::string cookie_;  // the server's cookie for the next page ("" once the last has come)
  bool ended_ = false;  // the last page has come, or the search was abandoned
  Status failure_;
  std::deque<LdapEntry> entries_;
};

}  // namespace dircli::ldap
