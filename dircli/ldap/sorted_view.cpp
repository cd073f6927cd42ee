// Sorted views: the sort and virtual list view controls on a connection of the view's own, the context id sent back, and room made among one thread's views.
//
// On the wire each request is a search with two critical controls: the sort request
// (1.2.840.113556.1.4.473, SEQUENCE OF {attributeType, orderingRule [0]?, reverseOrder [1]?})
// and the virtual list view request (2.16.840.1.113730.3.4.9, {beforeCount, afterCount,
// target: byOffset [0] {offset, contentCount} | greaterThanOrEqual [1], contextID?}). The
// answer's done message carries the sort response (1.2.840.113556.1.4.474, {sortResult,
// attributeType?}) and the virtual list view response (2.16.840.1.113730.3.4.10,
// {targetPosition, contentCount, virtualListViewResult, contextID?}). contentCount is sent as
// 0, so the server takes the offset as it is instead of scaling it to its own count.
#include "dircli/ldap/sorted_view.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>


namespace dircli::ldap {
namespace {

struct BervalFree {
  void operator()(berval* b) const { ber_bvfree(b); }
};
using OwnedBerval = std::unique_ptr<berval, BervalFree>;

// The thread's views, to make room among them; pruned of views gone as it is walked.
struct ThreadViews {
  std::vector<std::weak_ptr<SortedView>> views;
  uint64_t clock = 0;
};
ThreadViews& Mine() {
  thread_local ThreadViews views;
  return views;
}

// Views whose users let them go, kept for a new view of the same query (SortedView::Keep).
struct KeptView {
  std::shared_ptr<SortedView> view;
  std::chrono::steady_clock::time_point since;
};
std::vector<KeptView>& Kept() {
  thread_local std::vector<KeptView> kept;
  return kept;
}

// Lets the kept views older than the bound go (their connections close).
void PruneKept() {
  const auto oldest =
      std::chrono::steady_clock::now() - std::chrono::seconds(SortedView::kKeptForSeconds);
  std::erase_if(Kept(), [&](const KeptView& k) { return k.since < oldest; });
}

bool SameServers(const ServerConfig& a, const ServerConfig& b) {
  return a.uris == b.uris && a.base == b.base && a.bind_dn == b.bind_dn &&
         a.password_source == b.password_source && a.sasl_external == b.sasl_external &&
         a.starttls == b.starttls && a.ca_file == b.ca_file;
}

bool SameQuery(const ViewQuery& a, const ViewQuery& b) {
  const size_t ordering = std::min(a.ordering_keys, a.keys.size());
  if (a.base != b.base || a.scope != b.scope || a.filter != b.filter || a.deref != b.deref ||
      ordering != std::min(b.ordering_keys, b.keys.size()))
    return false;
  for (size_t i = 0; i < ordering; ++i) {
    if (a.keys[i].attribute != b.keys[i].attribute ||
        a.keys[i].ordering_rule != b.keys[i].ordering_rule)
      return false;
  }
  return true;
}

constexpr std::string_view kChangeMarker = "contextCSN";

// How often a request the server answers busy is tried again, a little later each time (about
// a fifth of a second in all), before the busy answer stands.
constexpr int kBusyWaits = 10;

// Lets the list of the thread's least recently used view other than asking on asking's server
// go; false when no view holds one there that may let it go.
bool MakeRoom(const SortedView* asking) {
  ThreadViews& mine = Mine();
  std::erase_if(mine.views, [](const std::weak_ptr<SortedView>& v) { return v.expired(); });
  std::shared_ptr<SortedView> oldest;
  for (const std::weak_ptr<SortedView>& weak : mine.views) {
    std::shared_ptr<SortedView> view = weak.lock();
    if (!view || view.get() == asking || !view->Evictable() || view->server() != asking->server())
      continue;
    if (!oldest || view->last_use() < oldest->last_use()) oldest = std::move(view);
  }
  if (!oldest) return false;
  oldest->Release();
  return true;
}

std::string KeysText(const std::vector<SortKey>& keys) {
  std::string text;
  for (const SortKey& k : keys) {
    if (!text.empty()) text += ", ";
    text += k.attribute;
  }
  return text;
}

}  // namespace

std::shared_ptr<SortedView> SortedView::Make(ServerConfig config, size_t first_uri,
                                             ViewQuery query) {
  auto view =
      std::make_shared<SortedView>(PassKey(), std::move(config), first_uri, std::move(query));
  Mine().views.push_back(view);
  return view;
}

std::shared_ptr<SortedView> SortedView::Reuse(const ServerConfig& config, const ViewQuery& query) {
  PruneKept();
  std::vector<KeptView>& kept = Kept();
  auto it = std::ranges::find_if(kept, [&](const KeptView& k) {
    return SameServers(k.view->config_, config) && SameQuery(k.view->asked_, query);
  });
  if (it == kept.end()) return nullptr;
  std::shared_ptr<SortedView> view = std::move(it->view);
  kept.erase(it);
  if (!view->holds_list_ || !view->conn_ || view->conn_->broken()) return nullptr;
  Result<std::string> now = view->Marker();
  if (!now.ok() || now->empty() || *now != view->marker_) {
    view->Release();
    return nullptr;
  }
  return view;
}

void SortedView::Keep(std::shared_ptr<SortedView> view) {
  PruneKept();
  if (!view || view.use_count() != 1 || !view->holds_list_ || view->marker_.empty() ||
      !view->conn_ || view->conn_->broken())
    return;  // the last owner goes here, and with it the list
  std::vector<KeptView>& kept = Kept();
  kept.push_back({std::move(view), std::chrono::steady_clock::now()});
  if (kept.size() > kKeptMax) kept.erase(kept.begin());
}

SortedView::SortedView(PassKey, ServerConfig config, size_t first_uri, ViewQuery query)
    : config_(std::move(config)), next_uri_(first_uri), query_(std::move(query)), asked_(query_) {}

SortedView::~SortedView() = default;

void SortedView::Release() {
  conn_.reset();  // the unbind closes the connection, and the server drops its list
  context_.clear();
  marker_.clear();
  holds_list_ = false;
}

Result<std::string> SortedView::Marker() {
  SearchRequest request;
  request.base = config_.base;
  request.scope = LDAP_SCOPE_BASE;
  request.attributes = {std::string(kChangeMarker)};
  KR_ASSIGN_OR_RETURN(SearchAnswer answer,
                      SearchWhole(*conn_, request, "reading the change marker of " + config_.base));
  std::string marker;
  if (answer.entries.empty()) return marker;
  const LdapAttribute* csn = answer.entries.front().Find(kChangeMarker);
  if (!csn) return marker;
  // One value per server of a replicated pair; their order on the wire may vary.
  std::vector<std::string> values = csn->values;
  std::ranges::sort(values);
  for (const std::string& v : values) {
    marker += v;
    marker += ' ';
  }
  return marker;
}

std::string SortedView::What() const {
  return "the sorted view of " + query_.base + " by " + KeysText(query_.keys);
}

Status SortedView::Connect() {
  if (conn_ && conn_->broken()) {
    next_uri_ = config_.uris.empty() ? 0 : (conn_->uri_index() + 1) % config_.uris.size();
    Release();
  }
  if (conn_) return Status::Ok();
  KR_ASSIGN_OR_RETURN(conn_, LdapConnection::Open(config_, next_uri_));
  next_uri_ = conn_->uri_index();
  ldap_set_option(conn_->get(), LDAP_OPT_DEREF, &query_.deref);
  return Status::Ok();
}

Result<ViewWindow> SortedView::AtOffset(uint32_t offset, uint32_t before, uint32_t after,
                                        const std::vector<std::string>& attributes) {
  Target target;
  target.offset = offset;
  return Request(target, before, after, attributes);
}

Result<ViewWindow> SortedView::AtValue(std::string_view value, uint32_t before, uint32_t after,
                                       const std::vector<std::string>& attributes) {
  Target target;
  target.value = value;
  target.by_value = true;
  return Request(target, before, after, attributes);
}

Result<ViewWindow> SortedView::Request(const Target& target, uint32_t before, uint32_t after,
                                       const std::vector<std::string>& attributes) {
  PruneKept();
  last_use_ = ++Mine().clock;
  int busy_waits = 0;
  bool marked = false;
  bool released = false;
  while (true) {
    KR_RETURN_IF_ERROR(Connect());
    const bool making = !holds_list_;
    if (making && !marked) {
      // Before the list is made, so that a change landing meanwhile moves the marker past it.
      Result<std::string> marker = Marker();
      if (!marker.ok() && conn_->broken()) return marker.status();
      marker_ = marker.ok() ? std::move(*marker) : std::string();
      marked = true;
    }
    int code = LDAP_SUCCESS;
    std::string diagnostic;
    KR_ASSIGN_OR_RETURN(ViewWindow window,
                        Send(target, before, after, attributes, &code, &diagnostic));
    if (code == LDAP_SUCCESS) {
      if (making) ++generation_;
      holds_list_ = true;
      count_ = window.count;
      return window;
    }
    if (code == LDAP_BUSY) {
      // slapd answers busy now and then to a request on a list whose last request has just
      // been answered, and to a new list while a connection that let one go is still
      // closing: a moment later it takes the request. So the room one list let go is waited
      // for before another list is let go too.
      const bool waited_out = busy_waits >= kBusyWaits;
      if (making && (!released || waited_out) && MakeRoom(this)) {
        released = true;
        busy_waits = 0;
        continue;
      }
      if (!waited_out) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::min(busy_waits, 5)));
        ++busy_waits;
        continue;
      }
    }
    if (making && code == LDAP_UNWILLING_TO_PERFORM && query_.keys.size() > 2) {
      query_.keys.pop_back();  // slapd's olcSssVlvMaxKeys; the last keys only break ties
      continue;
    }
    switch (code) {
      case LDAP_UNAVAILABLE_CRITICAL_EXTENSION:
        return Status::Error(KR_ERR_INVALID_REQUEST,
                             "the LDAP server " + conn_->uri() +
                                 " does not offer sorted views (server-side sort and virtual "
                                 "list view), which ordered walks need");
      case LDAP_BUSY:
        return Status::Error(
            KR_ERR_STORE_BUSY,
            "the LDAP server " + conn_->uri() +
                " keeps as many sorted views as it allows at once (slapd: olcSssVlvMax, "
                "olcSssVlvMaxPerConn); end other walks, or try again later" +
                (diagnostic.empty() ? std::string() : ": " + diagnostic));
      case LDAP_INAPPROPRIATE_MATCHING:
      case LDAP_NO_SUCH_ATTRIBUTE:
      case LDAP_UNDEFINED_TYPE:
        return Status::Error(KR_ERR_INVALID_REQUEST,
                             "the LDAP server " + conn_->uri() + " cannot sort by " +
                                 KeysText(query_.keys) +
                                 (diagnostic.empty() ? std::string() : ": " + diagnostic));
      default:
        // A server gone marks the connection broken; the next request reopens it.
        return conn_->FailWith(code, What(), diagnostic);
    }
  }
}

Result<ViewWindow> SortedView::Send(const Target& target, uint32_t before, uint32_t after,
                                    const std::vector<std::string>& attributes, int* code,
                                    std::string* diagnostic) {
  LDAP* ld = conn_->get();
  const std::string what = What();

  std::vector<LDAPSortKey> keys(query_.keys.size());
  std::vector<LDAPSortKey*> key_list;
  for (size_t i = 0; i < query_.keys.size(); ++i) {
    keys[i].attributeType = const_cast<char*>(query_.keys[i].attribute.c_str());
    keys[i].orderingRule = query_.keys[i].ordering_rule.empty()
                               ? nullptr
                               : const_cast<char*>(query_.keys[i].ordering_rule.c_str());
    keys[i].reverseOrder = 0;
    key_list.push_back(&keys[i]);
  }
  key_list.push_back(nullptr);
  LDAPControl* raw_sort = nullptr;
  int rc = ldap_create_sort_control(ld, key_list.data(), 1, &raw_sort);
  Control sort(raw_sort);
  if (rc != LDAP_SUCCESS) return conn_->Fail(rc, what);

  LDAPVLVInfo info{};
  info.ldvlv_version = 1;
  info.ldvlv_before_count = static_cast<ber_int_t>(before);
  info.ldvlv_after_count = static_cast<ber_int_t>(after);
  berval value{target.value.size(), const_cast<char*>(target.value.data())};
  if (target.by_value) {
    info.ldvlv_attrvalue = &value;
  } else {
    info.ldvlv_offset = static_cast<ber_int_t>(target.offset);
    info.ldvlv_count = 0;
  }
  berval context{context_.size(), context_.data()};
  if (!context_.empty()) info.ldvlv_context = &context;
  LDAPControl* raw_vlv = nullptr;
  rc = ldap_create_vlv_control(ld, &info, &raw_vlv);
  Control vlv(raw_vlv);
  if (rc != LDAP_SUCCESS) return conn_->Fail(rc, what);
  vlv->ldctl_iscritical = 1;

  LDAPControl* controls[] = {sort.get(), vlv.get(), nullptr};
  SearchRequest request;
  request.base = query_.base;
  request.scope = query_.scope;
  request.filter = query_.filter;
  request.attributes = attributes;
  int msgid = -1;
  rc = SendSearch(ld, request, controls, &msgid);
  if (rc != LDAP_SUCCESS) return conn_->Fail(rc, what);
  KR_ASSIGN_OR_RETURN(Message chain, conn_->Await(msgid, what));

  ViewWindow window;
  bool done = false;
  for (LDAPMessage* m = ldap_first_message(ld, chain.get()); m; m = ldap_next_message(ld, m)) {
    if (ldap_msgtype(m) == LDAP_RES_SEARCH_ENTRY) {
      KR_ASSIGN_OR_RETURN(LdapEntry entry, DecodeEntry(ld, m));
      window.entries.push_back(std::move(entry));
      continue;
    }
    if (ldap_msgtype(m) != LDAP_RES_SEARCH_RESULT) continue;
    done = true;
    char* raw_text = nullptr;
    LDAPControl** raw_controls = nullptr;
    rc = ldap_parse_result(ld, m, code, nullptr, &raw_text, nullptr, &raw_controls, 0);
    Text text(raw_text);
    Controls answered(raw_controls);
    if (rc != LDAP_SUCCESS) return conn_->Fail(rc, what);
    if (text) *diagnostic = text.get();
    if (*code != LDAP_SUCCESS) return window;
    LDAPControl* sorted = ldap_control_find(LDAP_CONTROL_SORTRESPONSE, answered.get(), nullptr);
    if (sorted) {
      ber_int_t sort_result = LDAP_SUCCESS;
      char* raw_attribute = nullptr;
      if (ldap_parse_sortresponse_control(ld, sorted, &sort_result, &raw_attribute) ==
          LDAP_SUCCESS) {
        Text attribute(raw_attribute);
        if (sort_result != LDAP_SUCCESS) {
          *code = sort_result;
          if (attribute) *diagnostic = std::string("the sort key ") + attribute.get();
          return window;
        }
      }
    }
    LDAPControl* listed = ldap_control_find(LDAP_CONTROL_VLVRESPONSE, answered.get(), nullptr);
    if (!listed) {
      // A server that passed over both controls though they were critical offers neither.
      *code = LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
      return window;
    }
    ber_int_t position = 0, count = 0;
    int list_result = LDAP_SUCCESS;
    berval* raw_context = nullptr;
    rc = ldap_parse_vlvresponse_control(ld, listed, &position, &count, &raw_context, &list_result);
    OwnedBerval answered_context(raw_context);
    if (rc != LDAP_SUCCESS) return conn_->Fail(rc, what);
    if (list_result != LDAP_SUCCESS) {
      *code = list_result;
      return window;
    }
    window.target = static_cast<uint32_t>(std::max<ber_int_t>(position, 0));
    window.count = static_cast<uint32_t>(std::max<ber_int_t>(count, 0));
    if (answered_context && answered_context->bv_val)
      context_.assign(answered_context->bv_val, answered_context->bv_len);
  }
  if (!done) return conn_->Fail(LDAP_DECODING_ERROR, what);
  return window;
}

}  // namespace dircli::ldap
