// Finding the entries of a subtree that a filter admits, one container at a time, through the entry indexes.
//
// Tables used (see store/store.cpp): entry with its indexes (parent, rdn), (parent, layout, rdn)
// and (parent, rdn) WHERE child_count > 0; value(entry, field, seq, data) and its index
// (field, entry, data) for the field that comes along with each entry.
#include "dircli/search_scan.h"

#include <algorithm>
#include <string_view>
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
    const char* where[kSourceKinds] = {"", " AND rdn >= ?2 AND rdn < ?3", " AND rdn >= ?2", " AND layout = ?2"};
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
  ContainerScan(Session& session, const CompiledFilter& filter, const ScanOptions& options, const ScanVisitor& visit)
      : session_(session), filter_(filter), options_(options), visit_(visit), sources_(FilterSources(filter)) {}

  // size_hint: the container's number of children.
  Status Container(int64_t parent, size_t size_hint) {
    if (sources_.empty()) return Status::Ok();
    // Several sources may yield one entry twice, and their orders interleave.
    bool merge = sources_.size() > 1;
    std::vector<Candidate> found;
    if (sources_[0].kind == kAll) found.reserve(size_hint);
    std::unordered_set<int64_t> seen;
    for (const Source& source : sources_) {
      KR_RETURN_IF_ERROR(Rows(parent, source, !merge && options_.name_order, [&](store::EntryRow& row) -> Status {
        if (merge && !seen.insert(row.id).second) return Status::Ok();
        KR_ASSIGN_OR_RETURN(bool match, filter_.Match(session_, row));
        if (!match) return Status::Ok();
        KR_ASSIGN_OR_RETURN(bool visible, session_.CanBrowse(row));
        if (visible) found.push_back(Candidate{std::move(row)});
        return Status::Ok();
      }));
    }
    if (merge && options_.name_order) {
      std::sort(found.begin(), found.end(),
                [](const Candidate& a, const Candidate& b) { return Lower(a.row.rdn) < Lower(b.row.rdn); });
    }
    values_.clear();
    if (options_.with_field) KR_RETURN_IF_ERROR(LoadValues(found));
    for (const Candidate& c : found) {
      KR_RETURN_IF_ERROR(visit_(c.row, std::span<const std::string>(values_.data() + c.first_value, c.value_count)));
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

  // The values of ScanOptions::with_field of each entry, in no particular order, into
  // values_: one flat array, so a hundred thousand entries cost no allocation each.
  Status LoadValues(std::vector<Candidate>& found) {
    int64_t field = options_.with_field->id;
    // Without a name order to keep, the candidates themselves go in id order, so the merge
    // below walks both sides front to back.
    if (!options_.name_order) {
      std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.row.id < b.row.id; });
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
    int64_t low = by_id.empty() ? 0 : by_id.front().first, high = by_id.empty() ? 0 : by_id.back().first;
    if (by_id.size() < kBatchValuesFrom || (high - low) / kMaxIdSpread > static_cast<int64_t>(by_id.size())) {
      std::vector<store::StoredValue> values;
      for (auto [id, at] : by_id) {
        values.clear();
        KR_RETURN_IF_ERROR(session_.store().LoadFieldValues(id, field, &values));
        for (const store::StoredValue& v : values) take(at, v.data);
      }
      return Status::Ok();
    }
    // One pass over the field's values in id order, merged with the entries sorted by id; an
    // entry's values arrive together, so they stand together in values_.
    values_.reserve(by_id.size());
    store::Stmt s = session_.store().db().Prepare(
        "SELECT entry, data FROM value WHERE field = ?1 AND entry >= ?2 AND entry <= ?3 ORDER BY entry");
    s.Bind(1, field).Bind(2, low).Bind(3, high);
    size_t next = 0;
    while (s.Step()) {
      int64_t entry = s.Int(0);
      while (next < by_id.size() && by_id[next].first < entry) ++next;
      if (next < by_id.size() && by_id[next].first == entry) take(by_id[next].second, s.Blob(1));
    }
    return s.status();
  }

  Session& session_;
  const CompiledFilter& filter_;
  const ScanOptions& options_;
  const ScanVisitor& visit_;
  std::vector<Source> sources_;
  std::vector<std::string> values_;  // of the container being scanned
};

}  // namespace

Status ScanSubordinates(Session& session, const store::EntryRow& base, const CompiledFilter& filter,
                        const ScanOptions& options, const ScanVisitor& visit) {
  ContainerScan scan(session, filter, options, visit);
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
