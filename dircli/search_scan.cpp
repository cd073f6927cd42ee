// Finding the entries of a subtree that a filter admits, one container at a time, through the entry indexes.
//
// Tables used (see store/store.cpp): entry with its indexes (parent, rdn), (parent, layout, rdn)
// and (parent, rdn) WHERE child_count > 0; value(entry, field, seq, data, key) and its index
// (field, key, entry) for terms on case-ignore fields and for the field that comes along with
// each entry.
#include "dircli/search_scan.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "dircli/names.h"

namespace dircli {

namespace {

// More layouts than this in a term read the container whole: one pass beats many ranges.
constexpr size_t kMaxLayoutRanges = 16;

enum SourceKind { kAll = 0, kRange, kRangeFrom, kLayout, kSourceKinds };

// Where one container's candidates come from: all children, a relative-name range
// [low, high) (kRangeFrom: no upper end), or one base layout.
struct Source {
  SourceKind kind = kAll;
  std::string low, high;
  int64_t layout = 0;
};

// The statements by source kind and order, built once so their texts have static storage
// for the statement cache.
struct SourceStatements {
  SourceStatements() {
    const char* where[kSourceKinds] = {"", " AND rdn >= ?2 AND rdn < ?3", " AND rdn >= ?2",
                                       " AND layout = ?2"};
    for (int k = 0; k < kSourceKinds; ++k) {
      for (int o = 0; o < 2; ++o) {
        sql[k][o] = std::string("SELECT id, rdn, layout FROM entry WHERE parent = ?1") + where[k] +
                    (o ? " ORDER BY rdn" : "");
      }
    }
  }
  std::string sql[kSourceKinds][2];
};

const char* SourceSql(SourceKind kind, bool ordered) {
  static const SourceStatements statements;
  return statements.sql[kind][ordered ? 1 : 0].c_str();
}

// From this many entries on, a field's values come from one range of the (field, entry) index
// instead of one look-up per entry, when the entries fill enough of their id range.
constexpr size_t kBatchValuesFrom = 256;
constexpr int64_t kMaxIdSpread = 8;

// The start of a pattern before its first wildcard.
std::string_view FixedStart(std::string_view pattern) {
  return pattern.substr(0, pattern.find_first_of("*?"));
}

// The first text after every text that starts with prefix, as the NOCASE collation orders
// them; empty when there is none. Case folding only ever raises a byte, so the bound stays
// above every folded text with the prefix.
std::string AfterPrefix(std::string prefix) {
  while (!prefix.empty()) {
    unsigned char last = static_cast<unsigned char>(prefix.back());
    if (last < 0xFF) {
      prefix.back() = static_cast<char>(last + 1);
      return prefix;
    }
    prefix.pop_back();
  }
  return prefix;
}

// The sources of one and-group; a single kAll source when no term narrows it.
std::vector<Source> GroupSources(const std::vector<FilterTerm>& group) {
  for (const FilterTerm& term : group) {
    // A pattern whose fixed start holds "=" can only match whole relative names (a
    // relative name's value never holds "="), so the range is exact.
    std::string_view start = FixedStart(term.pattern);
    if (term.kind == FilterTerm::kRdn && start.find('=') != std::string_view::npos) {
      Source s;
      s.low = Lower(start);
      s.high = AfterPrefix(s.low);
      s.kind = s.high.empty() ? kRangeFrom : kRange;
      return {s};
    }
  }
  for (const FilterTerm& term : group) {
    if (term.kind == FilterTerm::kLayouts && term.layouts.size() <= kMaxLayoutRanges) {
      std::vector<Source> sources;
      for (int64_t layout : term.layouts) {
        Source s;
        s.kind = kLayout;
        s.layout = layout;
        sources.push_back(std::move(s));
      }
      return sources;
    }
  }
  return {Source{}};
}

// Value keys (store.h): a term on a case-ignore field reads its candidates from the
// (field, key, entry) index as a key range [low, high) (no upper end when high is empty), or
// as one key when exact.
struct KeyRange {
  const FilterTerm* term = nullptr;  // the term the range stands for
  int64_t field = 0;
  bool exact = false;
  std::string low, high;
};

std::optional<KeyRange> TermKeyRange(const FilterTerm& term) {
  if (term.kind != FilterTerm::kField || !term.has_value || !term.field ||
      !store::KeyedSyntax(term.field->syntax)) {
    return std::nullopt;
  }
  KeyRange range;
  range.term = &term;
  range.field = term.field->id;
  if (!term.is_pattern) {
    range.exact = true;
    range.low = term.key;
    return range;
  }
  // A pattern matches the stored text as it is, and the key is that text lowered without
  // its outer blanks: a match starting with a blank has a key that does not, and the
  // blanks ending a fixed start may be all that ends the text.
  std::string_view start = FixedStart(term.pattern);
  if (start.empty() || ascii::IsBlank(start.front())) return std::nullopt;
  start = TrimView(start);
  range.low = Lower(start);
  range.high = AfterPrefix(range.low);
  return range;
}

// The key range of each group, when every group has one: the most selective term is not
// known, so the first keyed term of each group stands for it.
std::optional<std::vector<KeyRange>> FilterKeyRanges(const CompiledFilter& filter) {
  std::vector<KeyRange> ranges;
  for (const auto& group : filter.groups()) {
    std::optional<KeyRange> found;
    for (const FilterTerm& term : group) {
      if ((found = TermKeyRange(term))) break;
    }
    if (!found) return std::nullopt;
    ranges.push_back(std::move(*found));
  }
  if (ranges.empty()) return std::nullopt;
  return ranges;
}

// The sources of the whole filter: the union of its groups' sources, or one kAll source.
std::vector<Source> FilterSources(const CompiledFilter& filter) {
  std::vector<Source> all;
  for (const auto& group : filter.groups()) {
    std::vector<Source> sources = GroupSources(group);
    if (sources.size() == 1 && sources[0].kind == kAll) return sources;
    all.insert(all.end(), sources.begin(), sources.end());
  }
  return all;  // empty: no group can match
}

struct Candidate {
  store::EntryRow row;
  size_t first_value = 0;  // its values in ContainerScan::values_
  size_t value_count = 0;
};

class ContainerScan {
 public:
  ContainerScan(Session& session, const CompiledFilter& filter, const ScanOptions& options,
                const ScanVisitor& visit)
      : session_(session),
        filter_(filter),
        options_(options),
        visit_(visit),
        sources_(FilterSources(filter)) {}

  const CompiledFilter& filter() const { return filter_; }

  // size_hint: the container's number of children.
  Status Container(int64_t parent, size_t size_hint) {
    if (sources_.empty()) return Status::Ok();
    // Several sources may yield one entry twice, and their orders interleave.
    bool merge = sources_.size() > 1;
    std::vector<Candidate> found;
    if (sources_[0].kind == kAll) found.reserve(size_hint);
    std::unordered_set<int64_t> seen;
    for (const Source& source : sources_) {
      KR_RETURN_IF_ERROR(
          Rows(parent, source, !merge && options_.name_order, [&](store::EntryRow& row) -> Status {
            if (merge && !seen.insert(row.id).second) return Status::Ok();
            KR_ASSIGN_OR_RETURN(bool match, filter_.Match(session_, row));
            if (!match) return Status::Ok();
            KR_ASSIGN_OR_RETURN(bool visible, session_.CanBrowse(row));
            if (visible) found.push_back(Candidate{std::move(row)});
            return Status::Ok();
          }));
    }
    if (merge && options_.name_order) SortByName(found);
    return Emit(found);
  }

  // By relative name lowered, byte by byte as unsigned, without lowering copies.
  static void SortByName(std::vector<Candidate>& found) {
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
      const std::string& x = a.row.rdn;
      const std::string& y = b.row.rdn;
      const size_t n = std::min(x.size(), y.size());
      for (size_t i = 0; i < n; ++i) {
        auto cx = static_cast<unsigned char>(ascii::Lower(x[i]));
        auto cy = static_cast<unsigned char>(ascii::Lower(y[i]));
        if (cx != cy) return cx < cy;
      }
      return x.size() < y.size();
    });
  }

  // Visits one container's matches, with their values of ScanOptions::with_field.
  // given: the candidates' values read already (their places in it), else read here.
  Status Emit(std::vector<Candidate>& found, const std::vector<std::string>* given = nullptr) {
    if (!given) {
      values_.clear();
      if (options_.with_field) {
        KR_RETURN_IF_ERROR(LoadValues(found, *options_.with_field, false));
      } else if (options_.stored_field) {
        KR_RETURN_IF_ERROR(LoadValues(found, *options_.stored_field, true));
      }
      given = &values_;
    }
    for (const Candidate& c : found) {
      KR_RETURN_IF_ERROR(visit_(
          c.row, std::span<const std::string>(given->data() + c.first_value, c.value_count)));
    }
    return Status::Ok();
  }

 private:
  template <typename F>
  Status Rows(int64_t parent, const Source& source, bool ordered, F&& take) {
    store::Stmt s = session_.store().db().Prepare(SourceSql(source.kind, ordered));
    s.Bind(1, parent);
    if (source.kind == kRange || source.kind == kRangeFrom) s.Bind(2, source.low);
    if (source.kind == kRange) s.Bind(3, source.high);
    if (source.kind == kLayout) s.Bind(2, source.layout);
    while (s.Step()) {
      store::EntryRow row;
      row.id = s.Int(0);
      row.parent = parent;
      row.rdn = std::string(s.Text(1));
      row.layout = s.Int(2);
      KR_RETURN_IF_ERROR(take(row));
    }
    return s.status();
  }

  // The values of a field of each entry, into values_: one flat array, so a hundred thousand
  // entries cost no allocation each. An entry's values stand in their order; for a keyed
  // syntax they may be their keys unless stored (ScanFieldRange).
  Status LoadValues(std::vector<Candidate>& found, const store::FieldTypeDef& of, bool stored) {
    int64_t field = of.id;
    // Without a name order to keep, the candidates themselves go in id order, so the merge
    // below walks both sides front to back.
    if (!options_.name_order) {
      std::sort(found.begin(), found.end(),
                [](const Candidate& a, const Candidate& b) { return a.row.id < b.row.id; });
    }
    // Ids with their places, sorted by id: small enough to sort and merge without chasing
    // pointers through the candidates.
    std::vector<std::pair<int64_t, size_t>> by_id;
    by_id.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) by_id.emplace_back(found[i].row.id, i);
    std::sort(by_id.begin(), by_id.end());
    auto take = [&](size_t at, std::string_view value) {
      Candidate& c = found[at];
      if (c.value_count == 0) c.first_value = values_.size();
      ++c.value_count;
      values_.emplace_back(value);
    };
    int64_t low = by_id.empty() ? 0 : by_id.front().first,
            high = by_id.empty() ? 0 : by_id.back().first;
    if (by_id.size() < kBatchValuesFrom ||
        (high - low) / kMaxIdSpread > static_cast<int64_t>(by_id.size())) {
      std::vector<store::StoredValue> values;
      for (auto [id, at] : by_id) {
        values.clear();
        KR_RETURN_IF_ERROR(session_.store().LoadFieldValues(id, field, &values));
        for (const store::StoredValue& v : values) take(at, v.data);
      }
      return Status::Ok();
    }
    // One pass over the field's values, each found its candidate by a table indexed by id;
    // then grouped by candidate, so that each one's values stand together in values_.
    constexpr uint32_t kAbsent = UINT32_MAX;
    std::vector<uint32_t> place(static_cast<size_t>(high - low) + 1, kAbsent);
    for (auto [id, at] : by_id) place[static_cast<size_t>(id - low)] = static_cast<uint32_t>(at);
    std::vector<std::pair<uint32_t, uint32_t>> arrived;  // candidate, place in bytes
    std::vector<std::string> bytes;
    KR_RETURN_IF_ERROR(ScanFieldRange(
        session_, of, low, high, by_id.size(),
        [&](int64_t entry, std::string_view value) {
          if (entry < low || entry > high) return;
          uint32_t at = place[static_cast<size_t>(entry - low)];
          if (at == kAbsent) return;
          arrived.emplace_back(at, static_cast<uint32_t>(bytes.size()));
          bytes.emplace_back(value);
        },
        stored));
    std::stable_sort(arrived.begin(), arrived.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    values_.reserve(arrived.size());
    for (auto [at, i] : arrived) take(at, bytes[i]);
    return Status::Ok();
  }

  Session& session_;
  const CompiledFilter& filter_;
  const ScanOptions& options_;
  const ScanVisitor& visit_;
  std::vector<Source> sources_;
  std::vector<std::string> values_;  // of the container being scanned
};

// Field values come from the whole key index once the entries wanted are at least this
// share of the tree (1 / kWholeFieldShare).
constexpr int64_t kWholeFieldShare = 4;

// The keyed path reads no more candidates than this (and at least kMinKeyedCandidates) per
// entry of the tree: past it a key range is not narrow, and reading containers is cheaper.
constexpr int64_t kKeyedShare = 8;
constexpr size_t kMinKeyedCandidates = 1024;

// Where an entry's container stands in the order the containers are read: breadth first from
// the base, a level's containers by their parents' order, then by relative name.
struct ContainerPlace {
  bool within = false;  // the container is the base or below it
  int depth = 0;
  std::string path;  // lowered relative names from the base down, each ended by a zero byte
};

// How many entries lie below base (its children, or over a subtree every container's), from
// the containers' child counts; counting stops once past at_least.
Result<size_t> ScopeSize(Session& session, const store::EntryRow& base, bool subtree,
                         size_t at_least) {
  size_t size = base.child_count;
  if (!subtree) return size;
  std::vector<int64_t> pending{base.id};
  for (size_t next = 0; next < pending.size() && size <= at_least; ++next) {
    store::Stmt s = session.store().db().Prepare(
        "SELECT id, child_count FROM entry WHERE parent = ?1 AND child_count > 0");
    s.Bind(1, pending[next]);
    while (s.Step()) {
      pending.push_back(s.Int(0));
      size += static_cast<size_t>(s.Int(1));
    }
    KR_RETURN_IF_ERROR(s.status());
  }
  return size;
}

// The matches of a filter whose groups all have key ranges, from the (field, key, entry)
// index: each candidate's container must be the base (or, over a subtree, lie below it), and
// the entry must match the whole filter; then container by container as ScanSubordinates
// reads them. False in *done when the ranges are too wide to be worth it (nothing visited).
Status ScanByKeys(Session& session, const store::EntryRow& base,
                  const std::vector<KeyRange>& ranges, const ScanOptions& options,
                  ContainerScan& scan, bool* done) {
  *done = false;
  store::Store& st = session.store();
  KR_ASSIGN_OR_RETURN(int64_t entries, st.EntryCountEstimate());
  // A narrow range is read at once; a wider one while it holds no more candidates than the
  // scope has entries, which reading the containers would visit each.
  size_t most = std::max(kMinKeyedCandidates, static_cast<size_t>(entries / kKeyedShare));
  bool scope_counted = false;
  // First how many candidates there are, from the index alone, stopping once too many.
  size_t candidates = 0;
  for (const KeyRange& r : ranges) {
    const char* sql = r.exact ? "SELECT entry FROM value WHERE field = ?1 AND key = ?2"
                      : r.high.empty()
                          ? "SELECT entry FROM value WHERE field = ?1 AND key >= ?2"
                          : "SELECT entry FROM value WHERE field = ?1 AND key >= ?2 AND key < ?3";
    store::Stmt s = st.db().Prepare(sql);
    s.Bind(1, r.field).BindBlob(2, r.low);
    if (!r.exact && !r.high.empty()) s.BindBlob(3, r.high);
    while (s.Step()) {
      if (++candidates <= most) continue;
      if (scope_counted) return Status::Ok();
      KR_ASSIGN_OR_RETURN(size_t scope, ScopeSize(session, base, options.subtree, candidates));
      scope_counted = true;
      if (scope < candidates) return Status::Ok();
      most = scope;
    }
    KR_RETURN_IF_ERROR(s.status());
  }
  // Then the candidates' rows with every value of the range's field, in one statement per range
  // that visits the entries in id order (the list of ids is sorted first), so that neighbours
  // share pages. A value that meets its term spares the filter reading it again; when every
  // range is on ScanOptions::stored_field, the values go to the visitor as they are stored.
  struct Keyed {
    store::EntryRow row;
    const FilterTerm* met = nullptr;
    size_t first_value = 0, value_count = 0;  // in values
  };
  bool keep_values = options.stored_field != nullptr && options.with_field == nullptr;
  for (const KeyRange& r : ranges) keep_values = keep_values && r.field == options.stored_field->id;
  std::vector<Keyed> rows;
  rows.reserve(candidates);
  std::vector<std::string> values;
  store::StoredValue value;
  for (const KeyRange& r : ranges) {
    const char* sql =
        r.exact ? "SELECT e.id, e.parent, e.rdn, e.layout, e.flags, e.child_count, e.mtime, v.data "
                  "FROM entry AS e CROSS JOIN value AS v ON v.entry = e.id AND v.field = ?1 "
                  "WHERE e.id IN (SELECT entry FROM value WHERE field = ?1 AND key = ?2)"
        : r.high.empty()
            ? "SELECT e.id, e.parent, e.rdn, e.layout, e.flags, e.child_count, e.mtime, v.data "
              "FROM entry AS e CROSS JOIN value AS v ON v.entry = e.id AND v.field = ?1 "
              "WHERE e.id IN (SELECT entry FROM value WHERE field = ?1 AND key >= ?2)"
            : "SELECT e.id, e.parent, e.rdn, e.layout, e.flags, e.child_count, e.mtime, v.data "
              "FROM entry AS e CROSS JOIN value AS v ON v.entry = e.id AND v.field = ?1 "
              "WHERE e.id IN (SELECT entry FROM value WHERE field = ?1 AND key >= ?2 AND "
              "key < ?3)";
    store::Stmt s = st.db().Prepare(sql);
    s.Bind(1, r.field).BindBlob(2, r.low);
    if (!r.exact && !r.high.empty()) s.BindBlob(3, r.high);
    value.field = r.field;
    while (s.Step()) {
      const int64_t id = s.Int(0);
      // An entry's values come together, in their order (the value table's key).
      if (rows.empty() || rows.back().row.id != id) {
        Keyed& k = rows.emplace_back();
        store::EntryRow& row = k.row;
        row.id = id;
        row.parent = s.Int(1);  // NULL reads as 0: the root
        row.rdn.assign(s.Text(2));
        row.layout = s.Int(3);
        row.flags = static_cast<uint32_t>(s.Int(4));
        row.child_count = static_cast<uint32_t>(s.Int(5));
        row.mtime = static_cast<uint32_t>(s.Int(6));
        k.first_value = values.size();
      }
      Keyed& k = rows.back();
      value.data.assign(s.Blob(7));
      if (!k.met && ValueMeetsTerm(*r.term, value)) k.met = r.term;
      if (keep_values) {
        values.emplace_back(value.data);
        ++k.value_count;
      }
    }
    KR_RETURN_IF_ERROR(s.status());
  }
  // An entry with several values in the ranges is one candidate, met by any that met its term.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Keyed& a, const Keyed& b) { return a.row.id < b.row.id; });
  size_t kept = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (kept > 0 && rows[kept - 1].row.id == rows[i].row.id) {
      if (!rows[kept - 1].met) rows[kept - 1].met = rows[i].met;
      continue;
    }
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.resize(kept);

  std::unordered_map<int64_t, ContainerPlace> places{{base.id, {true, 0, {}}}};
  // The place of a container, walking up until a container already placed.
  std::function<Result<const ContainerPlace*>(int64_t, int)> place =
      [&](int64_t id, int depth) -> Result<const ContainerPlace*> {
    if (auto it = places.find(id); it != places.end()) return &it->second;
    ContainerPlace p;
    auto row = st.ById(id);
    if (!row.ok() && !row.status().Is(KR_ERR_ENTRY_NOT_FOUND)) return row.status();
    // The root (or a damaged chain) ends the walk outside the base; a subordinate search
    // takes only the base's own children.
    if (row.ok() && row->parent != 0 && options.subtree && depth < 256) {
      KR_ASSIGN_OR_RETURN(const ContainerPlace* up, place(row->parent, depth + 1));
      if (up->within) {
        p.within = true;
        p.depth = up->depth + 1;
        p.path = up->path + Lower(row->rdn) + '\0';
      }
    }
    return &places.emplace(id, std::move(p)).first->second;
  };
  std::unordered_map<int64_t, std::vector<Candidate>> by_container;
  const CompiledFilter& filter = scan.filter();
  for (Keyed& k : rows) {
    store::EntryRow& row = k.row;
    if (row.id == base.id || row.parent == 0) continue;
    KR_ASSIGN_OR_RETURN(const ContainerPlace* container, place(row.parent, 0));
    if (!container->within) continue;
    KR_ASSIGN_OR_RETURN(bool match, filter.Match(session, row, k.met));
    if (!match) continue;
    KR_ASSIGN_OR_RETURN(bool visible, session.CanBrowse(row));
    if (visible) {
      by_container[row.parent].push_back(Candidate{std::move(row), k.first_value, k.value_count});
    }
  }
  struct Ordered {
    const ContainerPlace* place;
    std::vector<Candidate>* found;
  };
  std::vector<Ordered> order;
  for (auto& [id, found] : by_container) order.push_back({&places.at(id), &found});
  std::sort(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) {
    return a.place->depth != b.place->depth ? a.place->depth < b.place->depth
                                            : a.place->path < b.place->path;
  });
  for (const Ordered& o : order) {
    ContainerScan::SortByName(*o.found);
    KR_RETURN_IF_ERROR(scan.Emit(*o.found, keep_values ? &values : nullptr));
  }
  *done = true;
  return Status::Ok();
}

}  // namespace

Status ScanFieldRange(Session& session, const store::FieldTypeDef& field, int64_t low, int64_t high,
                      size_t entries,
                      const std::function<void(int64_t entry, std::string_view bytes)>& take,
                      bool stored) {
  store::Store& st = session.store();
  bool whole = false;
  if (!stored && store::KeyedSyntax(field.syntax)) {
    KR_ASSIGN_OR_RETURN(int64_t tree, st.EntryCountEstimate());
    if (static_cast<int64_t>(entries) * kWholeFieldShare >= tree) {
      KR_ASSIGN_OR_RETURN(whole, st.KeyIndexPresent());
    }
  }
  // "+field" keeps the field's index out of the second: the id range is the narrow part.
  store::Stmt s =
      whole ? st.db().Prepare("SELECT entry, key FROM value WHERE field = ?1 AND key IS NOT NULL")
            : st.db().Prepare(
                  "SELECT entry, data FROM value WHERE entry BETWEEN ?2 AND ?3 AND +field = ?1");
  s.Bind(1, field.id);
  if (!whole) s.Bind(2, low).Bind(3, high);
  while (s.Step()) take(s.Int(0), s.Blob(1));
  return s.status();
}

Status ScanSubordinates(Session& session, const store::EntryRow& base, const CompiledFilter& filter,
                        const ScanOptions& options, const ScanVisitor& visit) {
  ContainerScan scan(session, filter, options, visit);
  if (std::optional<std::vector<KeyRange>> ranges = FilterKeyRanges(filter)) {
    KR_ASSIGN_OR_RETURN(bool usable, session.store().KeyIndexPresent());
    if (usable) {
      bool done = false;
      KR_RETURN_IF_ERROR(ScanByKeys(session, base, *ranges, options, scan, &done));
      if (done) return Status::Ok();
    }
  }
  std::vector<std::pair<int64_t, size_t>> pending{{base.id, base.child_count}};  // id, children
  for (size_t next = 0; next < pending.size(); ++next) {
    KR_RETURN_IF_ERROR(scan.Container(pending[next].first, pending[next].second));
    if (!options.subtree) break;
    store::Stmt s = session.store().db().Prepare(
        "SELECT id, child_count FROM entry WHERE parent = ?1 AND child_count > 0 ORDER BY rdn");
    s.Bind(1, pending[next].first);
    while (s.Step()) pending.emplace_back(s.Int(0), static_cast<size_t>(s.Int(1)));
    KR_RETURN_IF_ERROR(s.status());
  }
  return Status::Ok();
}

}  // namespace dircli
