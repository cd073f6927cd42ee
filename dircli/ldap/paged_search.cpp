// Paged searches: page requests with the server's cookie, what has arrived taken without waiting, and abandon.
#include "dircli/ldap/paged_search.h"

#include <sys/time.h>

#include <unordered_map>
#include <utility>

namespace dircli::ldap {
namespace {

// The connections of this thread whose paged state an unfinished search holds, by socket. A
// search's own handle keeps its socket open, so the number names one connection while the
// search is registered.
std::unordered_map<int, const PagedSearch*>& PagedSockets() {
  thread_local std::unordered_map<int, const PagedSearch*> sockets;
  return sockets;
}

int SocketOf(LDAP* ld) {
  int fd = -1;
  if (ldap_get_option(ld, LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS) return -1;
  return fd;
}

}  // namespace

bool PagedSearchOpen(const LdapConnection& conn) {
  const int fd = SocketOf(conn.get());
  return fd >= 0 && PagedSockets().count(fd) > 0;
}

PagedSearch::PagedSearch(PassKey, LDAP* ld, SearchRequest request, uint32_t page_size,
                         std::string what, uint32_t timeout_seconds)
    : ld_(ld),
      request_(std::move(request)),
      page_size_(page_size == 0 ? 1 : page_size),
      what_(std::move(what)),
      timeout_seconds_(timeout_seconds) {}

Result<std::unique_ptr<PagedSearch>> PagedSearch::Start(LdapConnection& conn, SearchRequest request,
                                                        uint32_t page_size, std::string what) {
  LDAP* own = ldap_dup(conn.get());
  if (!own) return Status::Error(KR_ERR_INSUFFICIENT_MEMORY, what + ": no LDAP handle");
  auto search = std::make_unique<PagedSearch>(PassKey(), own, std::move(request), page_size,
                                              std::move(what), conn.config().timeout_seconds);
  search->health_ = conn.health();
  search->fd_ = SocketOf(own);
  if (search->fd_ >= 0) PagedSockets()[search->fd_] = search.get();
  const int rc = search->SendPage();
  // The first request goes through the pool's connection's accounting: a server gone marks it.
  if (rc != LDAP_SUCCESS) return conn.Fail(rc, search->what_);
  return search;
}

PagedSearch::~PagedSearch() {
  Stop();
  ldap_unbind_ext(ld_, nullptr, nullptr);
}

int PagedSearch::SendPage() {
  berval cookie{static_cast<ber_len_t>(cookie_.size()), cookie_.data()};
  LDAPControl* raw = nullptr;
  int rc = ldap_create_page_control(ld_, static_cast<ber_int_t>(page_size_), &cookie, 0, &raw);
  if (rc != LDAP_SUCCESS) return rc;
  Control control(raw);
  LDAPControl* controls[] = {control.get(), nullptr};
  return SendSearch(ld_, request_, controls, &msgid_);
}

Result<const LdapEntry*> PagedSearch::Front() {
  while (entries_.empty() && !ended_ && failure_.ok()) {
    if (msgid_ == -1) {
      if (int rc = SendPage(); rc != LDAP_SUCCESS) (void)Failed(rc);
    } else {
      (void)Receive(true);
    }
  }
  if (entries_.empty()) {
    if (!failure_.ok()) return failure_;
    return static_cast<const LdapEntry*>(nullptr);
  }
  // What else has come is taken now and then, so that a page's end is seen, and the next page
  // asked for, while the reader still has entries to read. A failure here waits for its turn.
  if (msgid_ != -1) {
    if (++since_look_ >= kLookEvery || entries_.size() == 1) {
      since_look_ = 0;
      (void)Receive(false);
    }
  } else if (!ended_ && failure_.ok() && entries_.size() < page_size_) {
    if (int rc = SendPage(); rc != LDAP_SUCCESS) (void)Failed(rc);
  }
  return &entries_.front();
}

void PagedSearch::Pop() {
  if (!entries_.empty()) entries_.pop_front();
}

Status PagedSearch::Receive(bool wait) {
  timeval timeout{wait ? static_cast<time_t>(timeout_seconds_) : 0, 0};
  LDAPMessage* raw = nullptr;
  const int rc = ldap_result(ld_, msgid_, LDAP_MSG_RECEIVED, &timeout, &raw);
  Message chain(raw);
  if (rc == 0) return wait ? Failed(LDAP_TIMEOUT) : Status::Ok();
  if (rc < 0) return Failed(ResultFailureCode(ld_));
  for (LDAPMessage* m = ldap_first_message(ld_, chain.get()); m; m = ldap_next_message(ld_, m)) {
    switch (ldap_msgtype(m)) {
      case LDAP_RES_SEARCH_ENTRY: {
        auto entry = DecodeEntry(ld_, m);
        if (!entry.ok()) {
          Stop();
          failure_ = entry.status();
          return failure_;
        }
        entries_.push_back(std::move(*entry));
        break;
      }
      case LDAP_RES_SEARCH_RESULT: return PageEnded(m);
      default: break;  // references: the client follows none
    }
  }
  return Status::Ok();
}

Status PagedSearch::PageEnded(LDAPMessage* result) {
  msgid_ = -1;
  int code = LDAP_SUCCESS;
  char* raw_diagnostic = nullptr;
  LDAPControl** raw_controls = nullptr;
  const int rc =
      ldap_parse_result(ld_, result, &code, nullptr, &raw_diagnostic, nullptr, &raw_controls, 0);
  Text diagnostic(raw_diagnostic);
  Controls controls(raw_controls);
  if (rc != LDAP_SUCCESS) return Failed(rc);
  if (code != LDAP_SUCCESS) {
    return Failed(code, diagnostic ? std::string_view(diagnostic.get()) : std::string_view());
  }
  cookie_.clear();
  if (LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls.get(), nullptr)) {
    ber_int_t estimate = 0;
    berval cookie{0, nullptr};
    if (ldap_parse_pageresponse_control(ld_, page, &estimate, &cookie) == LDAP_SUCCESS) {
      if (cookie.bv_val) cookie_.assign(cookie.bv_val, cookie.bv_len);
      ber_memfree(cookie.bv_val);
    }
  }
  // A server that pages nothing answers without the control: all came in this one page.
  if (cookie_.empty()) {
    ended_ = true;
    Release();
    return Status::Ok();
  }
  if (entries_.size() < page_size_) {
    if (int send = SendPage(); send != LDAP_SUCCESS) return Failed(send);
  }
  return Status::Ok();
}

Status PagedSearch::Failed(int code, std::string_view diagnostic) {
  failure_ = health_->Fail(code, what_, diagnostic);
  Stop();
  return failure_;
}

void PagedSearch::Abandon() {
  Stop();
  entries_.clear();
}

void PagedSearch::Stop() {
  // Nothing is sent on a session known lost: the request would go nowhere, and libldap keeps
  // an abandon it could not send.
  if (msgid_ != -1 && !health_->lost()) ldap_abandon_ext(ld_, msgid_, nullptr, nullptr);
  msgid_ = -1;
  ended_ = true;
  Release();
}

void PagedSearch::Release() {
  auto& sockets = PagedSockets();
  auto it = sockets.find(fd_);
  if (it != sockets.end() && it->second == this) sockets.erase(it);
}

}  // namespace dircli::ldap
