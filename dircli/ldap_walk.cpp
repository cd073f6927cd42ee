// Ordered walks on LDAP trees: the sort keys and filter of a walk, its groups by layout, positions found by offset and by value, and entries read into result buffers.
#include "dircli/ldap_walk.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "dircli/iterator.h"
#include "dircli/ldap/ldap_mapping.h"
#include "dircli/ldap/ldap_write.h"
#include "dircli/ldap/sorted_view.h"
#include "dircli/ldap_backend.h"
#include "dircli/ldap_entry_result.h"
#include "dircli/ldap_names.h"
#include "dircli/ldap_schema_map.h"
#include "dircli/ldap_search_filter.h"
#include "dircli/ldap_session.h"
#include "dircli/names.h"

namespace dircli {
namespace {

constexpr std::string_view kOrdering = "caseIgnoreOrderingMatch";
constexpr std::string_view kStructuralClass = "structuralObjectClass";
// As many sort keys as slapd takes by default (olcSssVlvMaxKeys).
constexpr size_t kMaxKeys = 5;
// The naming attributes that break ties after the one most of the walk's entries use.
constexpr std::string_view kNamingAttributes[] = {"cn", "ou", "uid", "o"};
// How many of the walk's entries tell which naming attribute comes first.
constexpr int kNamingSample = 16;
// The most entries one request asks for.
constexpr uint32_t kMaxWindow = 256;
// A probe asks for a few entries, so that one removed since does not leave it blind.
constexpr uint32_t kProbeWindow = 4;
// The most entries whose keys tie with another's that a search for that entry reads at once.
constexpr uint32_t kTieWindow = 32;
// How many entries a read fetches beyond what it hands out, for the reads that follow
// (Plan::Ahead): at a new place a few, or as many more as the reads at the last place took,
// four times as many each time the reads go on past them, up to the most; and how long those
// entries stand for the server's.
constexpr uint32_t kFirstAhead = 4;
constexpr uint32_t kMostAhead = 64;
constexpr std::chrono::milliseconds kAheadAge{900};

// A value as caseIgnoreOrderingMatch compares it, as far as ASCII goes: lower case, without
// outer blanks, inner runs of blanks as one.
std::string OrderKey(std::string_view value) {
  std::string key;
  key.reserve(value.size());
  bool blank = false;
  for (char c : TrimView(value)) {
    if (c == ' ') {
      blank = true;
      continue;
    }
    if (blank) key += ' ';
    blank = false;
    key += ascii::Lower(c);
  }
  return key;
}

// An entry's place as the server sorts it: per key the lowest value, none (which sorts after
// every value) without one.
using KeyTuple = std::vector<std::optional<std::string>>;

KeyTuple TupleOf(const ldap::LdapEntry& entry, const std::vector<ldap::SortKey>& keys) {
  KeyTuple tuple;
  for (const ldap::SortKey& key : keys) {
    std::optional<std::string> lowest;
    if (const ldap::LdapAttribute* a = entry.Find(key.attribute)) {
      for (const std::string& v : a->values) {
        std::string k = OrderKey(v);
        if (!lowest || k < *lowest) lowest = std::move(k);
      }
    }
    tuple.push_back(std::move(lowest));
  }
  return tuple;
}

// A place in the keys' order: per key below every value, at a value, or above every value
// (with the entries that have none).
struct Bound {
  enum Kind { kBelow, kAt, kAbove } kind = kBelow;
  std::string value;
};

bool AtOrAfter(const KeyTuple& entry, const std::vector<Bound>& bound) {
  for (size_t i = 0; i < entry.size() && i < bound.size(); ++i) {
    const Bound& b = bound[i];
    if (b.kind == Bound::kBelow) return true;
    if (b.kind == Bound::kAbove) {
      if (entry[i]) return false;
      continue;
    }
    if (!entry[i]) return true;
    if (int c = entry[i]->compare(b.value); c != 0) return c > 0;
  }
  return true;
}

std::vector<Bound> BoundOf(const KeyTuple& tuple) {
  std::vector<Bound> bound;
  for (const std::optional<std::string>& v : tuple)
    bound.push_back(v ? Bound{Bound::kAt, *v} : Bound{Bound::kAbove, {}});
  return bound;
}

std::vector<std::string> AttributesOf(const std::vector<ldap::SortKey>& keys) {
  std::vector<std::string> attributes;
  for (const ldap::SortKey& k : keys) attributes.push_back(k.attribute);
  return attributes;
}

// The leaf of an LDAP name as (type, value); empty for a name that does not parse.
std::pair<std::string, std::string> LeafOf(std::string_view dn) {
  std::vector<std::vector<ldap::LdapAva>> rdns;
  std::string why;
  if (!ldap::ParseLdapDn(dn, &rdns, &why) || rdns.empty() || rdns[0].empty()) return {};
  return {rdns[0][0].type, rdns[0][0].value};
}

bool SameEntry(const ldap::LdapEntry& entry, const std::string& key) {
  return !key.empty() && ldap::LdapDnKey(entry.dn) == key;
}

const std::vector<std::string>& NoAttributes() {
  static const std::vector<std::string> none{std::string(ldap::kNoAttributes)};
  return none;
}

// The naming attributes to break ties by: those of the first entries the server finds, the
// most used first, then the usual others; each as the server spells it, none it does not know.
Result<std::vector<std::string>> NamingOrder(ldap::LdapConnection& conn, const LdapSchemaMap& map,
                                             const ldap::ViewQuery& query) {
  ldap::SearchRequest sample;
  sample.base = query.base;
  sample.scope = query.scope;
  sample.filter = query.filter;
  sample.deref = query.deref;
  sample.attributes = NoAttributes();
  sample.size_limit = kNamingSample;
  KR_ASSIGN_OR_RETURN(
      ldap::SearchAnswer answer,
      ldap::SearchWhole(conn, sample, "looking at the entries below " + query.base));
  std::vector<std::pair<std::string, int>> seen;  // lowered type, entries named by it
  for (const ldap::LdapEntry& e : answer.entries) {
    std::string type = Lower(LeafOf(e.dn).first);
    if (type.empty()) continue;
    auto at = std::ranges::find(seen, type, &std::pair<std::string, int>::first);
    if (at == seen.end()) {
      seen.emplace_back(std::move(type), 1);
    } else {
      ++at->second;
    }
  }
  std::ranges::stable_sort(seen, std::greater<>(), &std::pair<std::string, int>::second);
  for (std::string_view usual : kNamingAttributes) {
    if (std::ranges::find(seen, usual, &std::pair<std::string, int>::first) == seen.end())
      seen.emplace_back(std::string(usual), 0);
  }
  std::vector<std::string> order;
  for (const auto& [type, uses] : seen) {
    const LdapField* field = map.FieldByAttribute(type);
    if (field) order.push_back(field->attribute);
  }
  return order;
}

// One group of "_BaseClass,_RDN": the entries of one structural class.
struct Group {
  uint32_t server = 0;  // the first one's place in the server's list, from 0
  uint32_t size = 0;
  uint32_t client = 0;  // its place in the walk
  std::string layout;   // lowered
  std::string object_class;
};

enum class Appended { kShown, kPassed, kFull };

}  // namespace

struct LdapWalk::Plan {
  std::shared_ptr<ldap::SortedView> view;
  std::shared_ptr<const LdapSchemaMap> map;
  std::string tree;
  std::string base;  // the tree's base entry: client names count from it
  WalkIndex index = WalkIndex::kBaseClassRdn;
  std::string index_attribute;  // a field index's attribute; empty when the server has none
  uint32_t scope = KR_SCOPE_SUBORDINATES;
  uint32_t directions = KR_ITR_FORWARD | KR_ITR_BACKWARD;
  uint32_t size_limit = 0;
  FieldChoice choice;
  std::vector<std::string> attributes;  // what a read asks for
  LdapSearchFilter filter;
  // Under "_BaseClass,_RDN": the groups of the list of generation, in the walk's order.
  uint64_t generation = 0;
  std::vector<Group> groups;
  // Entries read beyond what a read handed out, at the server's places from first on, for
  // the reads that follow. The list's order and count are the server's snapshot already, so
  // only the entries' contents may have moved on: they are used for less than kAheadAge, and
  // not at all after a change this process sent to any server or once the list was made anew.
  struct Ahead {
    uint32_t first = 0;
    std::vector<ldap::LdapEntry> entries;
    uint64_t generation = 0;
    uint64_t writes = 0;
    std::chrono::steady_clock::time_point read;
    uint32_t extra = kFirstAhead;  // what the latest fetch asked for beyond the read
    // Entries handed out since the walk last went to a new place, and as many at the place
    // before: reads at a new place mostly go on as far as those at the last one did.
    uint32_t run = 0;
    uint32_t last_run = 0;
  } ahead;

  // The last walk of the plan lets the server's list go, or keeps it for another walk.
  ~Plan() { ldap::SortedView::Keep(std::move(view)); }

  // Keeps the window's entries from the server's place first on, when it holds every place.
  void Hold(uint32_t first, std::vector<ldap::LdapEntry> entries) {
    ahead.first = first;
    ahead.entries = std::move(entries);
    ahead.generation = view->generation();
    ahead.writes = ldap::WritesSent();
    ahead.read = std::chrono::steady_clock::now();
  }
  // The walk goes to a new place: the reads at the last one are counted.
  void NewPlace() {
    ahead.last_run = ahead.run;
    ahead.run = 0;
  }
  // The held entries at the server's places [first, first + n); null when not all held.
  const ldap::LdapEntry* Held(uint32_t first, uint32_t n) const {
    if (ahead.entries.empty() || ahead.generation != view->generation() ||
        ahead.writes != ldap::WritesSent() ||
        std::chrono::steady_clock::now() - ahead.read >= kAheadAge || first < ahead.first ||
        first - ahead.first + uint64_t{n} > ahead.entries.size())
      return nullptr;
    return &ahead.entries[first - ahead.first];
  }
  // The server's places a window around position (below total) may cover: its group's.
  std::pair<uint32_t, uint32_t> ServerRange(uint32_t position, uint32_t total) const {
    if (groups.empty()) return {0, total};
    const Group& g = GroupAt(position);
    return {g.server, g.server + (std::min(g.client + g.size, total) - g.client)};
  }
  // The entries at the server's places [first, first + n), which lie in [low, high): held,
  // or asked for with more on the side the walk goes, which are held for the next reads.
  // Null when the server's window came short (entries removed since): the caller then asks
  // for exactly the places it needs.
  Result<const ldap::LdapEntry*> Window(uint32_t first, uint32_t n, bool forward, uint32_t low,
                                        uint32_t high) {
    const uint64_t end = ahead.first + uint64_t{ahead.entries.size()};
    const bool goes_on =
        !ahead.entries.empty() && (forward ? first == end : first + n == ahead.first);
    const bool inside = Held(first, n) != nullptr;
    if (!goes_on && !inside) NewPlace();
    ahead.run += n;
    if (inside) return Held(first, n);
    ahead.extra = goes_on ? std::min(ahead.extra * 4, kMostAhead)
                          : std::clamp(ahead.last_run > n ? ahead.last_run - n : 0, kFirstAhead,
                                       kMostAhead);
    const uint32_t want = n + ahead.extra;
    const uint32_t from = forward ? first : std::max(low, first + n - std::min(want, first + n));
    const uint32_t to = forward ? std::min(high, first + want) : first + n;
    KR_ASSIGN_OR_RETURN(ldap::ViewWindow w, view->AtOffset(from + 1, 0, to - from - 1, attributes));
    if (w.entries.size() != to - from) return nullptr;
    Hold(from, std::move(w.entries));
    return Held(first, n);
  }

  uint32_t Count() const {
    uint32_t n = view->count();
    return size_limit != 0 ? std::min(n, size_limit) : n;
  }

  // The server holds the list, and the groups are those of it.
  Status Prepare() {
    if (!view->holds_list()) {
      KR_RETURN_IF_ERROR(view->AtOffset(1, 0, 0, NoAttributes()).status());
    }
    if (index == WalkIndex::kBaseClassRdn && generation != view->generation()) return FindGroups();
    return Status::Ok();
  }

  const Group& GroupAt(uint32_t position) const {
    auto after = std::ranges::upper_bound(groups, position, {}, &Group::client);
    return *std::prev(after);
  }
  // The server's place of a position of the walk (below Count()), and back.
  uint32_t ServerOf(uint32_t position) const {
    if (groups.empty()) return position;
    const Group& g = GroupAt(position);
    return g.server + (position - g.client);
  }
  uint32_t ClientOf(uint32_t server) const {
    for (const Group& g : groups) {
      if (server >= g.server && server - g.server < g.size) return g.client + (server - g.server);
    }
    return server;
  }
  // How many positions from position on (forward) or up to it (back) one window may cover.
  uint32_t RunFrom(uint32_t position, bool forward) const {
    if (groups.empty()) return forward ? UINT32_MAX : position + 1;
    const Group& g = GroupAt(position);
    return forward ? g.client + g.size - position : position - g.client + 1;
  }

  Status FindGroups();
  Result<uint32_t> LowerBound(uint32_t low, uint32_t high, const std::vector<Bound>& bound);
  Result<uint32_t> ServerPositionOf(const std::string& key, uint32_t low, uint32_t high);
  // The place in the server's list of the entry whose name has key and whose keys are tuple;
  // none when the list does not hold it.
  Result<std::optional<uint32_t>> Find(const std::string& key, const KeyTuple& tuple,
                                       std::optional<uint32_t> hint);
  // An entry the walk hands out: its client name and information; none for one a dotted name
  // cannot name or the filter's client check turns away (read with attributes).
  struct Admitted {
    std::string name;
    KrEntryInfo info;
  };
  Result<std::optional<Admitted>> Admit(const ldap::LdapEntry& entry) const;
  Result<Appended> Append(Buffer& out, const ldap::LdapEntry& entry) const;
  // The first place of the server's list whose first key is at or after value (its count
  // when there is none), and the entry there when the search read it.
  struct Place {
    uint32_t at = 0;
    std::optional<ldap::LdapEntry> entry;
  };
  // hold: the search also reads the entries from the place on as reads want them, and holds
  // them (Ahead).
  Result<Place> FirstAtOrAfter(std::string_view value, bool hold = false);
  // Where type-down to value leads (within total), and with exact whether the entry there has
  // the value itself.
  Result<std::pair<uint32_t, bool>> FieldTypeDown(std::string_view value, uint32_t total,
                                                  bool exact);
  Result<std::pair<uint32_t, bool>> LayoutTypeDown(std::string_view value, uint32_t total,
                                                   bool exact);
};

namespace {

// The class of the first entry of a window that names one, lowered.
std::optional<std::string> FirstClass(const ldap::ViewWindow& window) {
  for (const ldap::LdapEntry& e : window.entries) {
    const ldap::LdapAttribute* a = e.Find(kStructuralClass);
    if (a && !a->values.empty()) return Lower(a->values.front());
  }
  return std::nullopt;
}

}  // namespace

// Each group ends where the first entry of a later class begins: at or after the class name
// and "-", as no class name goes on with anything lower ("-", digits and letters follow).
Status LdapWalk::Plan::FindGroups() {
  groups.clear();
  generation = view->generation();
  const uint32_t n = view->count();
  const std::vector<std::string> classes{std::string(kStructuralClass)};
  uint32_t from = 0;
  while (from < n) {
    // The class of the first entry still there from here on.
    std::optional<std::string> object_class;
    for (uint32_t probe = from; !object_class && probe < n; probe += kProbeWindow) {
      KR_ASSIGN_OR_RETURN(ldap::ViewWindow w,
                          view->AtOffset(probe + 1, 0, kProbeWindow - 1, classes));
      object_class = FirstClass(w);
    }
    if (!object_class) {
      // Only removed entries are left: the last group takes them.
      if (groups.empty()) groups.push_back({from, 0, 0, "unknown", {}});
      groups.back().size += n - from;
      break;
    }
    KR_ASSIGN_OR_RETURN(Place next, FirstAtOrAfter(*object_class + "-"));
    const uint32_t end = std::clamp(next.at, from + 1, n);
    const LdapLayout* layout = map->LayoutByClass(*object_class);
    std::string name = layout ? map->schema().layouts[layout->layout].name : "Unknown";
    groups.push_back({from, end - from, 0, Lower(name), std::move(*object_class)});
    from = end;
  }
  std::ranges::stable_sort(groups, {}, &Group::layout);
  uint32_t client = 0;
  for (Group& g : groups) {
    g.client = client;
    client += g.size;
  }
  return Status::Ok();
}

namespace {

// A value a little below value in caseIgnoreOrderingMatch's order, which no entry is likely to
// have: its last character one lower, and "~" after it (value itself when its last character
// is not plain ASCII).
std::string JustBelow(std::string_view value) {
  std::string key = OrderKey(value);
  if (key.empty() || static_cast<unsigned char>(key.back()) <= '!' ||
      static_cast<unsigned char>(key.back()) > '~')
    return std::string(value);
  key.back() = static_cast<char>(key.back() - 1);
  return key + "~~~~";
}

}  // namespace

// The server's answer by value, checked against the entries around its place. slapd places a
// value that entries have past all of them (it compares the value as if it lacked the keys
// after the first, which sorts it after them), so the server is asked for a value just below
// it; the window reaches a few entries either way, and the place is the first of them at or
// after the value. When the window cannot tell (the value begins beyond it, or entries removed
// since leave it short) the place is searched for by offset, from its side.
Result<LdapWalk::Plan::Place> LdapWalk::Plan::FirstAtOrAfter(std::string_view value, bool hold) {
  const std::vector<ldap::SortKey>& keys = view->keys();
  std::vector<Bound> bound(keys.size(), Bound{Bound::kBelow, {}});
  bound[0] = {Bound::kAt, OrderKey(value)};
  std::vector<std::string> first{keys[0].attribute};
  if (hold) {
    first = attributes;
    if (std::ranges::none_of(
            first, [&](const std::string& a) { return EqualsNoCase(a, keys[0].attribute); }))
      first.push_back(keys[0].attribute);
    std::erase(first, std::string(ldap::kNoAttributes));
  }
  auto after = [&](const ldap::LdapEntry& e) { return AtOrAfter(TupleOf(e, keys), bound); };
  constexpr uint32_t kReach = kProbeWindow * 2;
  const uint32_t reach_after = hold ? kReach * 2 : kReach;
  KR_ASSIGN_OR_RETURN(ldap::ViewWindow w,
                      view->AtValue(JustBelow(value), kReach, reach_after, first));
  const uint32_t n = w.count, target = w.target;
  if (n == 0) return Place{0, std::nullopt};
  uint32_t low = 0, high = n;  // the place is in [low, high]
  if (target >= 1 && target <= n) {
    const uint32_t start = target - 1 - std::min(kReach, target - 1);  // the window's first
    const uint32_t size = target - start + std::min(reach_after, n - target);
    if (w.entries.size() == size) {
      // Held only where the walk's places are the server's.
      if (hold && groups.empty()) {
        NewPlace();
        Hold(start, w.entries);
      }
      uint32_t i = 0;
      while (i < size && !after(w.entries[i])) ++i;
      if (i < size && (i > 0 || start == 0)) return Place{start + i, std::move(w.entries[i])};
      if (i == size && start + size == n) return Place{n, std::nullopt};
      if (i == 0) {
        high = start;
      } else {
        low = start + size;
      }
    }
  } else if (target == n + 1) {
    KR_ASSIGN_OR_RETURN(ldap::ViewWindow last, view->AtOffset(n, 0, 0, first));
    if (!last.entries.empty() && !after(last.entries.front())) return Place{n, std::nullopt};
  }
  KR_ASSIGN_OR_RETURN(uint32_t at, LowerBound(low, high, bound));
  return Place{at, std::nullopt};
}

// The first place of the server's list in [low, high) whose entry is at or after bound; an
// entry removed since counts as before it, so reading from the place passes over such
// entries only.
Result<uint32_t> LdapWalk::Plan::LowerBound(uint32_t low, uint32_t high,
                                            const std::vector<Bound>& bound) {
  const std::vector<ldap::SortKey>& keys = view->keys();
  const std::vector<std::string> key_attributes = AttributesOf(keys);
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const uint32_t after = std::min(kProbeWindow - 1, high - mid - 1);
    KR_ASSIGN_OR_RETURN(ldap::ViewWindow w, view->AtOffset(mid + 1, 0, after, key_attributes));
    if (!w.entries.empty() && AtOrAfter(TupleOf(w.entries.front(), keys), bound)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// The place in [low, high] of the server's list of the entry whose name has key, asked one
// place at a time: for when removed entries left gaps in a window and the place of one of the
// entries it did hand out matters.
Result<uint32_t> LdapWalk::Plan::ServerPositionOf(const std::string& key, uint32_t low,
                                                  uint32_t high) {
  for (uint32_t at = low; at <= high && at < view->count(); ++at) {
    KR_ASSIGN_OR_RETURN(ldap::ViewWindow w, view->AtOffset(at + 1, 0, 0, NoAttributes()));
    if (!w.entries.empty() && SameEntry(w.entries.front(), key)) return at;
  }
  return low;
}

Result<std::optional<LdapWalk::Plan::Admitted>> LdapWalk::Plan::Admit(
    const ldap::LdapEntry& entry) const {
  auto client_dn = ClientDnOf(entry.dn, base);
  if (!client_dn.ok()) return std::optional<Admitted>();  // no dotted name can hold its name
  Admitted admitted{std::move(*client_dn), InfoOfEntry(*map, entry, false)};
  if (!filter.exact()) {
    KR_ASSIGN_OR_RETURN(std::vector<Rdn> rdns, SplitDn(admitted.name));
    std::string_view leaf = rdns.empty() ? std::string_view() : std::string_view(rdns[0].text);
    if (!filter.Matches(entry, leaf, admitted.info.baseLayout, base))
      return std::optional<Admitted>();
  }
  return std::optional(std::move(admitted));
}

// Walks of one search mostly hold the same entries, so the hint's place is asked first.
Result<std::optional<uint32_t>> LdapWalk::Plan::Find(const std::string& key, const KeyTuple& tuple,
                                                     std::optional<uint32_t> hint) {
  const uint32_t n = view->count();
  if (hint && *hint < n) {
    KR_ASSIGN_OR_RETURN(ldap::ViewWindow w, view->AtOffset(*hint + 1, 0, 0, NoAttributes()));
    if (!w.entries.empty() && SameEntry(w.entries.front(), key)) return hint;
  }
  const std::vector<ldap::SortKey>& keys = view->keys();
  const std::vector<std::string> key_attributes = AttributesOf(keys);
  KR_ASSIGN_OR_RETURN(uint32_t at, LowerBound(0, n, BoundOf(tuple)));
  while (at < n) {
    const uint32_t asked = std::min(kTieWindow, n - at);
    KR_ASSIGN_OR_RETURN(ldap::ViewWindow w, view->AtOffset(at + 1, 0, asked - 1, key_attributes));
    for (size_t i = 0; i < w.entries.size(); ++i) {
      if (SameEntry(w.entries[i], key)) {
        const uint32_t found = at + static_cast<uint32_t>(i);
        if (w.entries.size() == asked) return std::optional(found);
        KR_ASSIGN_OR_RETURN(
            uint32_t exact,
            ServerPositionOf(key, found, found + asked - uint32_t(w.entries.size())));
        return std::optional(exact);
      }
      if (TupleOf(w.entries[i], keys) != tuple) return std::optional<uint32_t>();
    }
    at += asked;
  }
  return std::optional<uint32_t>();
}

Result<Appended> LdapWalk::Plan::Append(Buffer& out, const ldap::LdapEntry& entry) const {
  KR_ASSIGN_OR_RETURN(std::optional<Admitted> admitted, Admit(entry));
  if (!admitted) return Appended::kPassed;
  KR_ASSIGN_OR_RETURN(std::vector<ResultField> fields, ResultFieldsOf(*map, entry, choice, base));
  return AppendResultEntry(out, admitted->name, admitted->info, fields, choice.with_values)
             ? Appended::kShown
             : Appended::kFull;
}

// Under a field index the server finds the place; the entry there has the value itself when
// its lowest value is it.
Result<std::pair<uint32_t, bool>> LdapWalk::Plan::FieldTypeDown(std::string_view value,
                                                                uint32_t total, bool exact) {
  const std::string key = OrderKey(value);
  // No entry has an empty value; without the attribute every entry sorts after any value.
  if (key.empty() || index_attribute.empty()) return std::pair<uint32_t, bool>(0, false);
  KR_ASSIGN_OR_RETURN(Place place, FirstAtOrAfter(Trim(value), true));
  const uint32_t at = std::min(place.at, total);
  bool equal = false;
  if (exact && at < total) {
    const std::vector<ldap::SortKey> first{{index_attribute, std::string(kOrdering)}};
    if (!place.entry) {
      KR_ASSIGN_OR_RETURN(ldap::ViewWindow w,
                          view->AtOffset(ServerOf(at) + 1, 0, 0, AttributesOf(first)));
      if (!w.entries.empty()) place.entry = std::move(w.entries.front());
    }
    if (place.entry) {
      std::optional<std::string> lowest = TupleOf(*place.entry, first).front();
      equal = lowest && *lowest == key;
    }
  }
  return std::pair(at, equal);
}

// Under "_BaseClass,_RDN" the value is a layout, whose first group starts its entries, or
// "layout,relative name", searched for in the layout's groups as their ties order it.
Result<std::pair<uint32_t, bool>> LdapWalk::Plan::LayoutTypeDown(std::string_view value,
                                                                 uint32_t total, bool exact) {
  const size_t comma = value.find(',');
  const std::string layout = Lower(Trim(value.substr(0, comma)));
  const bool has_rdn = comma != std::string_view::npos;
  const std::string rdn = has_rdn ? Trim(value.substr(comma + 1)) : std::string();
  auto first = std::ranges::find_if(groups, [&](const Group& g) { return g.layout >= layout; });
  if (first == groups.end()) return std::pair(total, false);
  if (first->layout != layout || !has_rdn)
    return std::pair(std::min(first->client, total), first->layout == layout);

  // The relative name as LDAP writes it, and its place among the tie keys.
  std::string type, name;
  auto ldap_rdn = LdapRdnOf(rdn);
  std::tie(type, name) = ldap_rdn.ok() ? LeafOf(*ldap_rdn) : std::pair<std::string, std::string>();
  if (type.empty()) {
    const size_t eq = rdn.find('=');
    type = Trim(std::string_view(rdn).substr(0, eq));
    name = eq == std::string::npos ? std::string() : Trim(std::string_view(rdn).substr(eq + 1));
  }
  const std::vector<ldap::SortKey>& keys = view->keys();
  std::vector<Bound> bound(keys.size(), Bound{Bound::kAbove, {}});
  for (size_t k = 1; k < keys.size(); ++k) {
    if (!EqualsNoCase(keys[k].attribute, type)) continue;
    bound[k] = {Bound::kAt, OrderKey(name)};
    for (size_t later = k + 1; later < keys.size(); ++later) bound[later] = {Bound::kBelow, {}};
    break;
  }
  // In the first of the layout's groups that has an entry at or after it; else where the
  // groups after the layout's begin.
  uint32_t at = total;
  uint32_t place = 0;
  auto g = first;
  for (; g != groups.end() && g->layout == layout; ++g) {
    bound[0] = {Bound::kAt, OrderKey(g->object_class)};
    KR_ASSIGN_OR_RETURN(place, LowerBound(g->server, g->server + g->size, bound));
    if (place < g->server + g->size) break;
  }
  if (g != groups.end()) at = g->client + (g->layout == layout ? place - g->server : 0);
  at = std::min(at, total);
  bool equal = false;
  if (exact && at < total) {
    KR_ASSIGN_OR_RETURN(ldap::ViewWindow w, view->AtOffset(ServerOf(at) + 1, 0, 0, NoAttributes()));
    if (!w.entries.empty()) {
      auto [t, v] = LeafOf(w.entries.front().dn);
      equal = EqualsNoCase(t, type) && OrderKey(v) == OrderKey(name);
    }
  }
  return std::pair(at, equal);
}

Result<std::shared_ptr<LdapWalk>> LdapWalk::Make(Context& ctx, const WalkRequest& request) {
  KR_ASSIGN_OR_RETURN(const TreeConfig* tree, ctx.TreeConf());
  KR_ASSIGN_OR_RETURN(std::shared_ptr<const LdapSchemaMap> map, LdapSchemaOf(ctx));
  KR_ASSIGN_OR_RETURN(ldap::LdapConnection * conn, LdapConnectionOf(ctx));
  auto plan = std::make_shared<Plan>();
  plan->map = map;
  plan->tree = tree->name;
  plan->base = conn->config().base;
  plan->index = request.index;
  plan->scope = request.scope;
  plan->directions = request.directions;
  plan->size_limit = request.size_limit;
  plan->choice = request.choice;

  ldap::ViewQuery query;
  KR_ASSIGN_OR_RETURN(query.base, LdapDnOf(ctx, request.base, plan->base));
  // The store's subtree holds the base's descendants, not the base.
  query.scope = request.scope == KR_SCOPE_SUBTREE ? LDAP_SCOPE_SUBORDINATE : LDAP_SCOPE_ONELEVEL;
  query.deref = ctx.FollowsAliases() ? LDAP_DEREF_FINDING : LDAP_DEREF_NEVER;
  KR_ASSIGN_OR_RETURN(plan->filter,
                      LdapSearchFilter::Compile(ctx, *map, plan->base, request.tokens));
  query.filter = plan->filter.text();
  if (request.index == WalkIndex::kBaseClassRdn) {
    query.keys.push_back({std::string(kStructuralClass), std::string(kOrdering)});
  } else if (const LdapField* field = map->FieldByName(WalkIndexField(request.index))) {
    plan->index_attribute = field->attribute;
    query.keys.push_back({field->attribute, std::string(kOrdering)});
  }
  query.ordering_keys = query.keys.size();

  plan->attributes = AttributesFor(*map, request.choice);
  AddInfoAttributes(&plan->attributes);
  if (!plan->filter.exact()) {
    for (const std::string& a : plan->filter.attributes()) plan->attributes.push_back(a);
  }
  if (plan->attributes.size() > 1) std::erase(plan->attributes, std::string(ldap::kNoAttributes));

  // A kept list of the same order serves with the ties it was made with: the server shows
  // nothing changed since, so the sample that chose them would choose them again.
  plan->view = ldap::SortedView::Reuse(ServerConfigOf(*tree), query);
  if (!plan->view) {
    KR_ASSIGN_OR_RETURN(std::vector<std::string> naming, NamingOrder(*conn, *map, query));
    for (const std::string& attribute : naming) {
      if (query.keys.size() >= kMaxKeys) break;
      if (std::ranges::none_of(query.keys, [&](const ldap::SortKey& k) {
            return EqualsNoCase(k.attribute, attribute);
          }))
        query.keys.push_back({attribute, std::string(kOrdering)});
    }
    plan->view = ldap::SortedView::Make(ServerConfigOf(*tree), conn->uri_index(), std::move(query));
  }
  auto walk = std::make_shared<LdapWalk>(plan);
  ldap::SortedView::Pin pin(*plan->view);
  KR_RETURN_IF_ERROR(plan->Prepare());
  return walk;
}

uint32_t LdapWalk::Clamped() {
  const uint32_t total = plan_->Count();
  position_ = std::min(position_, total);
  return total;
}

void LdapWalk::MoveTo(uint32_t position) {
  position_ = position;
  pending_ = -1;
}

Result<std::shared_ptr<RemoteWalk>> LdapWalk::Clone(Context&) {
  auto copy = std::make_shared<LdapWalk>(plan_);
  copy->position_ = position_;
  copy->window_ = window_;
  return std::shared_ptr<RemoteWalk>(std::move(copy));
}

Result<bool> LdapWalk::AtFirst(Context&) {
  Clamped();
  return position_ == 0;
}

Result<bool> LdapWalk::AtEOF(Context&) { return position_ >= Clamped(); }

Status LdapWalk::GetInfo(Context&, KrIteratorInfo* info) {
  KrIteratorInfo out{};
  out.count = Clamped();
  out.position = position_;
  out.scope = plan_->scope;
  out.directions = plan_->directions;
  CopyOut(WalkIndexName(plan_->index), out.index, sizeof out.index);
  *info = out;
  return Status::Ok();
}

Result<uint32_t> LdapWalk::Count(Context&) { return Clamped(); }

Result<uint32_t> LdapWalk::Position(Context&) {
  Clamped();
  return position_;
}

Status LdapWalk::SetPosition(Context&, uint32_t position) {
  if (position > Clamped())
    return Status::Error(KR_ERR_NO_MORE_ENTRIES, "position beyond the walk");
  MoveTo(position);
  return Status::Ok();
}

Result<bool> LdapWalk::Skip(Context&, int32_t count) {
  const int64_t target = int64_t{position_} + count;
  const bool inside = target >= 0 && target <= int64_t{Clamped()};
  if (inside) MoveTo(static_cast<uint32_t>(target));
  return inside;
}

Status LdapWalk::TypeDown(Context&, const char* index, const char* value, uint32_t mode) {
  Plan& plan = *plan_;
  if (index && *index && ParseWalkIndex(index) != plan.index)
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walk is ordered by another index");
  ldap::SortedView::Pin pin(*plan.view);
  KR_RETURN_IF_ERROR(plan.Prepare());
  const uint32_t total = Clamped();
  std::pair<uint32_t, bool> found{0, false};
  if (plan.index == WalkIndex::kBaseClassRdn) {
    KR_ASSIGN_OR_RETURN(found, plan.LayoutTypeDown(value, total, mode == KR_TYPEDOWN_EXACT));
  } else {
    KR_ASSIGN_OR_RETURN(found, plan.FieldTypeDown(value, total, mode == KR_TYPEDOWN_EXACT));
  }
  if (mode == KR_TYPEDOWN_EXACT && !found.second)
    return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "no entry has that value");
  MoveTo(found.first);
  return Status::Ok();
}

Status LdapWalk::SetPositionFrom(Context&, RemoteWalk& source) {
  auto* from = dynamic_cast<LdapWalk*>(&source);
  if (!from) return Status::Error(KR_ERR_INVALID_REQUEST, "the walks are of different trees");
  Plan& mine = *plan_;
  Plan& theirs = *from->plan_;
  if (&mine == &theirs) {
    // A clone: the same list, so the same place.
    const uint32_t total = Clamped();
    MoveTo(std::min(from->position_, total));
    return Status::Ok();
  }
  if (mine.index != theirs.index)
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walks are ordered by other indexes");
  if (!EqualsNoCase(mine.tree, theirs.tree))
    return Status::Error(KR_ERR_INVALID_REQUEST, "the walks are of different trees");
  ldap::SortedView::Pin pin_mine(*mine.view), pin_theirs(*theirs.view);
  KR_RETURN_IF_ERROR(theirs.Prepare());
  KR_RETURN_IF_ERROR(mine.Prepare());
  const uint32_t total = Clamped();
  const uint32_t place = from->position_;
  if (place >= from->Clamped()) {
    MoveTo(total);
    return Status::Ok();
  }
  const std::vector<ldap::SortKey>& keys = mine.view->keys();
  const std::vector<std::string> attributes = AttributesOf(keys);
  KR_ASSIGN_OR_RETURN(ldap::ViewWindow current,
                      theirs.view->AtOffset(theirs.ServerOf(place) + 1, 0, 0, attributes));
  if (current.entries.empty())
    return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "the source walk's entry is no longer there");
  const std::string key = ldap::LdapDnKey(current.entries.front().dn);
  const KeyTuple tuple = TupleOf(current.entries.front(), keys);

  std::optional<uint32_t> hint;
  if (place < total) hint = mine.ServerOf(place);
  KR_ASSIGN_OR_RETURN(std::optional<uint32_t> server, mine.Find(key, tuple, hint));
  if (server && mine.ClientOf(*server) < total) {
    bool admitted = mine.filter.exact();
    if (!admitted) {
      // Held by the list; handed out by the walk only when the client's check takes it.
      KR_ASSIGN_OR_RETURN(ldap::ViewWindow w,
                          mine.view->AtOffset(*server + 1, 0, 0, mine.attributes));
      if (!w.entries.empty()) {
        KR_ASSIGN_OR_RETURN(std::optional<Plan::Admitted> taken, mine.Admit(w.entries.front()));
        admitted = taken.has_value();
      }
    }
    if (admitted) {
      MoveTo(mine.ClientOf(*server));
      return Status::Ok();
    }
  }
  return Status::Error(KR_ERR_ENTRY_NOT_FOUND, "the walk does not hold that entry");
}

Status LdapWalk::Read(Context&, ReadKind kind, uint32_t count, int32_t* iteration,
                      KrBufferHandle result) {
  KR_ASSIGN_OR_RETURN(Buffer * out, FindResultBuffer(result));
  const bool forward = kind != ReadKind::kPrev;
  uint32_t left = count;
  if (*iteration != -1) {
    if (kind == ReadKind::kCurrent || *iteration != pending_ || pending_forward_ != forward)
      return Status::Error(KR_ERR_INVALID_REQUEST, "unknown iteration handle");
    left = pending_left_;
  }
  Plan& plan = *plan_;
  ldap::SortedView::Pin pin(*plan.view);
  KR_RETURN_IF_ERROR(plan.Prepare());
  const uint32_t total = Clamped();
  StartResult(*out);
  uint32_t position = position_;
  uint32_t written = 0;
  bool full = false;
  auto too_small = [&] {
    StartResult(*out);
    return Status::Error(KR_ERR_RESULT_TOO_SMALL, "an entry does not fit the result buffer");
  };
  if (kind == ReadKind::kCurrent) {
    // The current entry is read in place (none when it was removed since).
    if (position < total) {
      const uint32_t server = plan.ServerOf(position);
      const auto [low, high] = plan.ServerRange(position, total);
      KR_ASSIGN_OR_RETURN(const ldap::LdapEntry* entry, plan.Window(server, 1, true, low, high));
      ldap::ViewWindow w;
      if (!entry) {
        KR_ASSIGN_OR_RETURN(w, plan.view->AtOffset(server + 1, 0, 0, plan.attributes));
        if (!w.entries.empty()) entry = &w.entries.front();
      }
      if (entry) {
        KR_ASSIGN_OR_RETURN(Appended appended, plan.Append(*out, *entry));
        if (appended == Appended::kFull) return too_small();
        if (appended == Appended::kShown) written = 1;
      }
    }
  }
  while (kind != ReadKind::kCurrent && left > 0 && !full) {
    if (forward ? position >= total : position == 0) break;
    const uint32_t nearest = forward ? position : position - 1;
    const uint32_t run = std::min({left, window_, kMaxWindow, plan.RunFrom(nearest, forward),
                                   forward ? total - position : position});
    const uint32_t first = forward ? nearest : nearest - run + 1;
    const uint32_t server = plan.ServerOf(first);
    const auto [low, high] = plan.ServerRange(nearest, total);
    KR_ASSIGN_OR_RETURN(const ldap::LdapEntry* held, plan.Window(server, run, forward, low, high));
    ldap::ViewWindow w;
    std::span<const ldap::LdapEntry> entries;
    if (held) {
      entries = {held, run};
    } else {
      KR_ASSIGN_OR_RETURN(w, plan.view->AtOffset(server + 1, 0, run - 1, plan.attributes));
      entries = w.entries;
    }
    const size_t got = entries.size();
    for (size_t step = 0; step < got; ++step) {
      const size_t i = forward ? step : got - 1 - step;
      KR_ASSIGN_OR_RETURN(Appended appended, plan.Append(*out, entries[i]));
      if (appended == Appended::kPassed) continue;
      if (appended == Appended::kShown) {
        ++written;
        --left;
        continue;
      }
      if (written == 0) return too_small();
      // The walk stops before this entry (forward) or just after it (back); with entries
      // removed from the window its place is asked for.
      uint32_t at = server + static_cast<uint32_t>(i);
      if (got < run) {
        const std::string key = ldap::LdapDnKey(entries[i].dn);
        KR_ASSIGN_OR_RETURN(at, plan.ServerPositionOf(key, at, at + run - uint32_t(got)));
      }
      position = first + (at - server) + (forward ? 0 : 1);
      full = true;
      break;
    }
    if (!full) position = forward ? position + run : position - run;
  }
  SetResultCount(*out, written);
  if (kind != ReadKind::kCurrent) position_ = position;
  if (full) {
    window_ = std::max<uint32_t>(written, 1);
    if (*iteration == -1) {
      if (next_pending_ <= 0) next_pending_ = 1;
      pending_ = next_pending_++;
    }
    pending_left_ = left;
    pending_forward_ = forward;
    *iteration = pending_;
  } else {
    if (written > 0 && written == count) window_ = std::min(window_ * 2, kMaxWindow);
    pending_ = -1;
    *iteration = -1;
  }
  return Status::Ok();
}

Status LdapBackendImpl::CreateWalk(Context& ctx, KrContextHandle handle, WalkRequest request,
                                   KrIteratorHandle* iterator) {
  KR_ASSIGN_OR_RETURN(std::shared_ptr<LdapWalk> remote, LdapWalk::Make(ctx, request));
  auto walk = std::make_shared<Walk>();
  walk->context = handle;
  walk->tree = ctx.tree;
  walk->scope = request.scope;
  walk->directions = request.directions;
  walk->choice = std::move(request.choice);
  walk->remote = std::move(remote);
  return AttachWalk(ctx, std::move(walk), iterator);
}

}  // namespace dircli
