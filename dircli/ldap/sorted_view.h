// SortedView: one search's entries as the server keeps them sorted (server-side sort, RFC 2891), read a window at a time by position or by value (virtual list view).
//
// The first request of a view makes the server sort the search's entries into a list of its
// own; the context id the server sends back names that list, and every later request sends the
// latest one back, so the server positions in the list it made instead of searching and
// sorting again. The list holds the entries as they matched then; reading a window fetches
// those entries as they are now, and one removed since is left out of the window, though it
// keeps its place in the list (and in the count).
//
// slapd (the sssvlv overlay) keeps every such list until the connection closes: it has no
// request that lets one go, and it allows only a few at once per connection
// (olcSssVlvMaxPerConn, 5 by default) and per server (olcSssVlvMax, half the server's threads
// by default), answering busy beyond that. So a view has a connection of its own, and letting
// a view go closes it, which frees the list at once. Views of one thread make room for each
// other: when the server answers busy to a new list, the thread's least recently used view
// that holds one on that server and is not pinned lets it go, and the request is tried again. That view makes
// a new list at its next request: generation() tells its users, as the count and order may
// differ from then on. A connection that fails is reopened, on the next server, the same way.
//
// Making a list costs the server a search and a sort of every entry, so a list outlives its
// view's users for a while (Keep) and a new view of the same query on the same servers may take
// it over (Reuse) -- only when the server shows that nothing changed since the list was made.
// The proof is the suffix's contextCSN, which slapd's syncprov overlay keeps: it moves on every
// change to the database, the changes a mirror-mode peer sends included, and reading it is one
// base search. It is read just before each list is made, so a change that lands between the
// two makes the list look older than it is, never newer. A server that shows no marker (no
// syncprov, or a login that may not read it) gets a new list for every view, and its views
// are not kept.
//
// A view belongs to one thread, as its connection does; owners share it through shared_ptr.
// Only this file's code talks to the server about sorting: the refusals come back as one
// client status each (see Request).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/ldap/ldap_connection.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/status.h"

namespace dircli::ldap {

struct SortKey {
  std::string attribute;
  std::string ordering_rule;  // empty: the attribute type's own
};

// What a view lists and how it is sorted. Keys after the second only break ties: when the
// server refuses that many keys, the view drops them from the end, one at a time.
struct ViewQuery {
  std::string base;
  int scope = LDAP_SCOPE_ONELEVEL;
  std::string filter = "(objectClass=*)";
  int deref = LDAP_DEREF_NEVER;
  std::vector<SortKey> keys;
  // How many keys, from the first, are the order asked for (all when beyond keys): the caller
  // chose those after them only to break its ties, and a kept view with other ties serves.
  size_t ordering_keys = SIZE_MAX;
};

// One window of a view: the entries the server handed out, in the view's order.
struct ViewWindow {
  uint32_t target = 0;  // the target's position, 1 for the first entry; count + 1 past the end
  uint32_t count = 0;   // the entries the list holds
  std::vector<LdapEntry> entries;
};

class SortedView {
 public:
  // A view of query on servers of config (with its password reader), trying the server
  // first_uri first. Nothing is sent until the first request.
  static std::shared_ptr<SortedView> Make(ServerConfig config, size_t first_uri, ViewQuery query);
  // A view of query on the servers of config that the thread kept (Keep) and whose list the
  // server shows unchanged since it was made; none otherwise. The same query is the same base,
  // scope, filter and dereferencing, and the same ordering keys (ViewQuery::ordering_keys: the
  // kept view's keys after those may be any). With a kept candidate this sends one base search
  // (the marker); a candidate found changed lets its list go.
  static std::shared_ptr<SortedView> Reuse(const ServerConfig& config, const ViewQuery& query);
  // The last user of view lets it go: a view whose list has a marker is kept for a few
  // seconds, others let their list go now. Kept views of the thread are let go after
  // kKeptForSeconds, at the thread's next request of a view, Keep or Reuse (so a thread that
  // makes no more walks holds them until it ends), and the oldest beyond kKeptMax at once;
  // they give way to the thread's other views as any view does (MakeRoom).
  static void Keep(std::shared_ptr<SortedView> view);
  static constexpr int kKeptForSeconds = 10;
  static constexpr size_t kKeptMax = 2;
  ~SortedView();
  SortedView(const SortedView&) = delete;
  SortedView& operator=(const SortedView&) = delete;

  // The window of before entries before the one at offset (1-based), that one, and after
  // entries after it; clipped at the ends. The caller keeps offset from 1 to the count (1 for
  // the first request, which answers with the count, 0 for an empty list).
  Result<ViewWindow> AtOffset(uint32_t offset, uint32_t before, uint32_t after,
                              const std::vector<std::string>& attributes);
  // The window around the first entry whose value of the first key is at or after value, by
  // that key's ordering rule; target is count + 1 when there is none.
  Result<ViewWindow> AtValue(std::string_view value, uint32_t before, uint32_t after,
                             const std::vector<std::string>& attributes);

  // The count of the latest answer (0 before the first).
  uint32_t count() const { return count_; }
  // Changes each time the server makes the view's list anew (the first request, and the first
  // after the list was let go or lost); 0 before the first request.
  uint64_t generation() const { return generation_; }
  // The keys the server sorts by: the query's, less those it refused.
  const std::vector<SortKey>& keys() const { return query_.keys; }

  // Lets the server's list go (closes the connection); the next request makes a new one.
  void Release();
  bool holds_list() const { return holds_list_; }
  // Whether the view may let its list go for another (it holds one and is not pinned), the
  // server it holds it on, and when it was last asked, on the thread's clock.
  bool Evictable() const { return holds_list_ && pins_ == 0; }
  std::string_view server() const { return conn_ ? std::string_view(conn_->uri()) : ""; }
  uint64_t last_use() const { return last_use_; }

  // While a Pin lives, the view keeps its list when other views of the thread need room.
  class Pin {
   public:
    explicit Pin(SortedView& view) : view_(view) { ++view_.pins_; }
    ~Pin() { --view_.pins_; }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

   private:
    SortedView& view_;
  };

  // Only Make makes views.
  struct PassKey {
   private:
    friend class SortedView;
    PassKey() = default;
  };
  SortedView(PassKey, ServerConfig config, size_t first_uri, ViewQuery query);

 private:
  struct Target {
    uint32_t offset = 0;
    std::string_view value;
    bool by_value = false;
  };
  Result<ViewWindow> Request(const Target& target, uint32_t before, uint32_t after,
                             const std::vector<std::string>& attributes);
  // One request on the open connection: the server's result code in *code (LDAP_SUCCESS
  // with the window filled), or a failure of the connection itself.
  Result<ViewWindow> Send(const Target& target, uint32_t before, uint32_t after,
                          const std::vector<std::string>& attributes, int* code,
                          std::string* diagnostic);
  Status Connect();
  std::string What() const;
  // The server's change marker for the view's base on the open connection (the contextCSN
  // values, joined); empty when it shows none.
  Result<std::string> Marker();

  ServerConfig config_;
  size_t next_uri_;
  ViewQuery query_;
  ViewQuery asked_;     // the query as made, before the server refused any keys
  std::string marker_;  // read just before the list was made; empty: none
  std::unique_ptr<LdapConnection> conn_;
  std::string context_;  // the server's latest context id; empty before the list is made
  bool holds_list_ = false;
  uint32_t count_ = 0;
  uint64_t generation_ = 0;
  int pins_ = 0;
  uint64_t last_use_ = 0;
};

}  // namespace dircli::ldap
