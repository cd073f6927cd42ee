// Importer: mapped records applied in the file's order, in batches, with the report of what was done and skipped.
#include "tools/ktr/importer.h"

#include <algorithm>

#include "dircli/admin.h"
#include "dircli/include/ascii_text.h"
#include "tools/ktr/tree_names.h"
#include "tools/terminal_text.h"

namespace ktr {

namespace {

// Turns mapped records into calls on the bulk loader and keeps the account of them. An add goes
// through Place, and its result, at once or later through Settle, reaches Placed, which counts the
// entry, completes one that exists, lets it wait or skips it. Finish comes once, after the last
// record: it places what waited, commits and writes the report. Fatal tells failures that end the
// import from those that cost one record or value; once fatal_ is set, no further records are
// applied. Counts stay in open_ until their batch commits.
bool Fatal(const admin::Outcome& st) {
  switch (st.code) {
    case KR_ERR_STORE_FAILURE:
    case KR_ERR_STORE_BUSY:
    case KR_ERR_DISK_FULL:
    case KR_ERR_INSUFFICIENT_MEMORY:
    case KR_ERR_CONNECTION:
    case KR_ERR_NO_RIGHTS:
    case KR_ERR_ACCESS_DENIED:
    case KR_ERR_UNKNOWN_TREE:
    case KR_ERR_CONFIG: return true;
    default: return false;
  }
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string Reason(const admin::Outcome& outcome) {
  return outcome.detail.empty() ? std::string(KrResultText(outcome.code)) : outcome.detail;
}

Importer::Importer(admin::BulkLoad& load, SchemaMailbox& schemas, FileKeys ahead, std::string tree,
                   size_t batch, std::ostream& out)
    : load_(load),
      schemas_(schemas),
      tree_(std::move(tree)),
      batch_(batch),
      out_(out),
      ahead_(std::move(ahead)) {
  in_file_.reserve(ahead_.Count());  // nearly every record read is one the first pass found
}

// False means that fatal_ is set and no more records should be passed; a record that was merely
// skipped still gives true. Finish is due after false too, as it commits what went in before and
// writes the report.
bool Importer::Apply(MappedRecord& mapped) {
  const LdifRecord& record = mapped.record;
  switch (record.kind) {
    case LdifRecord::Kind::kEntry:
    case LdifRecord::Kind::kAdd: ApplyEntry(mapped); break;
    case LdifRecord::Kind::kModify: ApplyModify(record); break;
    case LdifRecord::Kind::kDelete: ApplyDelete(record); break;
    case LdifRecord::Kind::kModRdn: ApplyRename(record); break;
  }
  Settle(false);
  if (record.controls) controls_ += record.controls;
  // The test is >= because one record can cause several adds, those of its ancestors among them,
  // and step over the exact number.
  if (fatal_.ok() && load_.pending() >= batch_) Check(CommitBatch(), record);
  return fatal_.ok();
}

// Answers are taken in first because they can still add to waiting_ and waiting_values_. Entries
// go before values because a waiting value may name a waiting entry. in_file_ is given away only
// after both, which look names up in it. The commit and the report follow even after a failure,
// and a failed commit does not replace an earlier failure.
bool Importer::Finish(const std::function<void(std::unordered_set<std::string>)>& dispose) {
  Settle(true);
  if (fatal_.ok()) PlaceWaitingEntries();
  if (fatal_.ok()) PlaceWaitingValues();
  dispose(std::exchange(in_file_, {}));
  admin::Outcome st = CommitBatch();
  if (st.ok()) st = load_.Finish();
  if (fatal_.ok() && !st.ok()) fatal_ = st;
  Report();
  return fatal_.ok();
}

// Call it after the loader call that did the work, since that call may have opened a batch. With 3
// imports counted under batch 7 and the loader now at 8, the 3 go to lost_ and open_ starts again
// at 1.
void Importer::Counted(size_t Tally::*what) {
  if (load_.open_batch() != open_batch_) {
    // Another batch: the one counted so far was committed (and taken) or rolled back.
    lost_ += open_;
    open_ = {};
    open_batch_ = load_.open_batch();
  }
  ++(open_.*what);
}

admin::Outcome Importer::CommitBatch() {
  // What was sent counts in the batch it was sent in.
  Settle(true);
  // Read before the commit, to compare with the batch the counts belong to. Zero or another number
  // means that batch is no longer open, so its counts go to lost_ even when Commit succeeds.
  const uint64_t batch = load_.open_batch();
  admin::Outcome st = load_.Commit();
  if (st.ok() && batch != 0 && batch == open_batch_) {
    kept_ += open_;
  } else {
    lost_ += open_;
  }
  open_ = {};
  open_batch_ = 0;
  return st;
}

// Keeps the first failure only. Any outcome that is not ok ends the import here, without asking
// Fatal, so a caller whose result may cost just one record tests it first.
void Importer::Check(const admin::Outcome& st, const LdifRecord& record) {
  if (st.ok() || !fatal_.ok()) return;
  fatal_ = st;
  fatal_where_ = "line " + std::to_string(record.line) + " (entry " + record.dn + ")";
}

// Climbs from the parent upwards and returns the nearest skipped ancestor, or null. For
// cn=a,ou=b,dc=c it tries ou=b,dc=c and then dc=c, but not the entry itself. The pointer leads
// into skipped_, so raising its beneath count changes the stored skip.
SkippedEntry* Importer::SkippedAbove(const std::string& key) {
  if (skipped_.empty()) return nullptr;
  for (std::string k = ldap::ParentKey(key); !k.empty(); k = ldap::ParentKey(k)) {
    if (auto it = skipped_.find(k); it != skipped_.end()) return &it->second;
  }
  return nullptr;
}

// An empty key means the record's name could not be mapped; nothing can be counted beneath such a
// skip. placing is true for a skip made while putting the entry into the tree, not while mapping
// it.
void Importer::Skip(int line, const std::string& ldap_dn, const std::string& key,
                    std::string reason, bool placing) {
  SkippedEntry entry{line, ldap_dn, std::move(reason), 0, placing};
  if (key.empty()) {
    unkeyed_.push_back(std::move(entry));
    return;
  }
  // A name skipped again is reported on its own line; entries beneath it count with the first.
  auto [it, fresh] = skipped_.try_emplace(key, std::move(entry));
  if (fresh) {
    skip_order_.push_back(key);
  } else {
    unkeyed_.push_back(std::move(entry));  // try_emplace left it as it was
  }
}

// Counts under the lowered name but shows the first spelling met: mobilePhone and then MOBILEPHONE
// are reported as mobilePhone (2).
void Importer::Unknown(std::string_view attribute) {
  auto [it, fresh] =
      unknown_.emplace(ascii::Lowered(attribute), std::make_pair(std::string(attribute), 0));
  ++it->second.second;
}

// Brings schema_ up to date. The copy is made, and posted for the mapping thread, only when
// batches() has changed, so records in between share one. The new copy overwrites the old, so a
// pointer from FindField must not be kept across a call.
admin::Outcome Importer::UseSchema() {
  const admin::Schema* schema = nullptr;
  if (admin::Outcome st = load_.CurrentSchema(&schema); !st.ok()) return st;
  if (load_.batches() != schema_batch_) {
    schema_ = *schema;
    schema_batch_ = load_.batches();
    schemas_.Post(schema_);
  }
  return admin::Outcome{};
}

// Gives a distinguished name as an LDAP name for the report. The result is empty for other
// syntaxes, for a name that does not convert and when the schema cannot be read; SkipValue then
// leaves the value out of its text.
std::string Importer::ValueText(const std::string& field, std::string_view bytes) {
  if (!UseSchema().ok()) return "";
  const admin::FieldType* f = schema_.FindField(field);
  if (f && f->syntax == KR_SYN_DIST_NAME) {
    std::string ldap_dn;
    std::string why;
    if (LdapDnOfTree(schema_.ldap_base(), bytes, &ldap_dn, &why)) return ldap_dn;
  }
  return "";
}

void Importer::SkipValue(int line, const std::string& attribute, const std::string& dn,
                         std::string_view shown, const std::string& why) {
  Note(line, "skipped value of " + attribute + (shown.empty() ? "" : " " + std::string(shown)) +
                 " in " + dn + ": " + why);
}

// Every record with a key enters in_file_, skipped ones too. CreateAncestors thereby knows not to
// make an entry the file holds, and PlaceWaitingValues can tell a value naming an entry that was
// not imported from one naming nothing.
void Importer::ApplyEntry(MappedRecord& mapped) {
  const LdifRecord& record = mapped.record;
  if (admin::Outcome st = UseSchema(); !st.ok()) return Check(st, record);
  if (mapped.kind == MappedRecord::Kind::kUnnamed)
    return Skip(record.line, record.dn, "", mapped.reason);
  // Only a skip still needs the record's key; a mapped entry carries its own copy.
  if (mapped.kind == MappedRecord::Kind::kSkipped) {
    in_file_.insert(mapped.key);
  } else {
    in_file_.insert(std::move(mapped.key));
  }
  if (mapped.kind == MappedRecord::Kind::kBeneath) {
    if (auto it = skipped_.find(mapped.above); it != skipped_.end()) ++it->second.beneath;
    return;
  }
  if (mapped.kind == MappedRecord::Kind::kSkipped)
    return Skip(record.line, record.dn, mapped.key, mapped.reason);
  for (auto& [line, text] : mapped.notes) Note(line, std::move(text));
  for (const std::string& attribute : mapped.unknown) Unknown(attribute);
  for (auto& [key, text] : mapped.disallowed) {
    auto [it, fresh] = disallowed_.emplace(key, std::make_pair(std::move(text), 0));
    ++it->second.second;
  }
  passwords_ += mapped.passwords;
  MappedEntry& entry = mapped.entry;
  std::string why;
  // Looks for a skipped ancestor again, since one refused by the loader is known here and not in
  // the mapping.
  if (SkippedEntry* above = SkippedAbove(entry.key)) {
    ++above->beneath;
    return;
  }
  // After false the entry is waiting_.back(), which the steps below rely on, so nothing that can
  // add to waiting_, such as Settle, may come in between. An entry that lacks a mandatory value is
  // not helped by new ancestors and goes on waiting.
  if (Place(entry, false, true)) return;
  // It waits. When the file holds no ancestor that is missing, none will come: they are made
  // now, and the entry goes in.
  if (!waiting_.back().last.Is(KR_ERR_ENTRY_NOT_FOUND)) return;
  if (!AncestorsOutsideFile(waiting_.back())) {
    if (!fatal_.ok())
      fatal_where_ = "line " + std::to_string(record.line) + " (entry " + record.dn + ")";
    return;
  }
  // Taken off waiting_ before the second try, or Finish would place it again. With last_chance
  // set, a refusal now becomes a skip.
  MappedEntry held = std::move(waiting_.back());
  waiting_.pop_back();
  if (CreateAncestors(held, &why)) {
    Place(held, true);
  } else if (fatal_.ok()) {
    Skip(held.line, held.ldap_dn, held.key, why, true);
  } else if (fatal_where_.empty()) {
    fatal_where_ = "line " + std::to_string(record.line) + " (entry " + record.dn + ")";
  }
}

// True when no missing ancestor is still to come from the file. The parent is known to be missing,
// so finding it in the file is enough to wait. A higher ancestor the file holds may be in the tree
// already, so it is looked up and only a missing one makes the entry wait. A failed lookup sets
// fatal_ and returns false as well, so the caller must test fatal_.
bool Importer::AncestorsOutsideFile(const MappedEntry& entry) {
  std::string key = ldap::ParentKey(entry.key);
  if (ahead_.Holds(key) || in_file_.count(key)) return false;  // the parent, which is missing
  size_t dot = entry.store_dn.find('.');
  // key and dot climb together. For CN=Pat.OU=Unit.DC=example.DC=com the first turn pairs the key
  // of dc=example,dc=com with the store name DC=example.DC=com. The loop ends when either name
  // runs out.
  for (key = ldap::ParentKey(key); !key.empty() && dot != std::string::npos;
       key = ldap::ParentKey(key)) {
    dot = entry.store_dn.find('.', dot + 1);
    if (dot == std::string::npos || (!ahead_.Holds(key) && !in_file_.count(key))) continue;
    bool exists = false;
    if (admin::Outcome st = load_.Exists(std::string_view(entry.store_dn).substr(dot + 1), &exists);
        !st.ok()) {
      fatal_ = st;
      return false;
    }
    if (!exists) return false;
  }
  return true;
}

// True means the caller is done with the entry: it was sent, put in, completed or skipped, or
// fatal_ is set. False, possible only without last_chance, means it was moved to the end of
// waiting_. Do not combine pipelined with last_chance, because Settle passes false for the latter.
bool Importer::Place(MappedEntry& entry, bool last_chance, bool pipelined) {
  std::vector<admin::RefusedValue> refused;
  uint64_t ticket = 0;
  admin::Outcome st = load_.Add(entry.store_dn, entry.parts, &refused,
                                entry.is_prepared ? &entry.prepared : nullptr,
                                pipelined ? &ticket : nullptr);
  // A ticket other than zero means the result is still to come. Until then in_flight_ owns the
  // entry, and the one passed in has been moved from.
  if (st.ok() && ticket != 0) {
    in_flight_.emplace(ticket, InFlight{std::move(entry), std::move(refused)});
    return true;
  }
  return Placed(entry, st, refused, last_chance);
}

// With wait it goes on until the loader has no more answers; without, it takes those that are
// ready. extract takes the entry out of in_flight_ first, so that Placed can move it on to
// waiting_.
void Importer::Settle(bool wait) {
  for (;;) {
    std::vector<admin::BulkLoad::Answer> answers = load_.TakeAnswers(wait);
    if (answers.empty()) return;
    for (admin::BulkLoad::Answer& answer : answers) {
      auto sent = in_flight_.extract(answer.ticket);
      // After a failure that ends the import, what was in flight is not reported on.
      if (sent.empty() || !fatal_.ok()) continue;
      Placed(sent.mapped().entry, answer.outcome, sent.mapped().refused, false);
    }
  }
}

// A missing parent and a missing mandatory value can both be cured by a later record, so these two
// wait unless this is the last chance. Any other refusal that is not fatal is final at once,
// except for an entry that exists, which is completed.
bool Importer::Placed(MappedEntry& entry, const admin::Outcome& st,
                      const std::vector<admin::RefusedValue>& refused, bool last_chance) {
  if (st.ok()) {
    Counted(&Tally::imported);
    HoldOrSkip(entry, refused, false);
    return true;
  }
  if (Fatal(st)) {
    fatal_ = st;
    fatal_where_ = "line " + std::to_string(entry.line) + " (entry " + entry.ldap_dn + ")";
    return true;
  }
  if (st.Is(KR_ERR_ENTRY_EXISTS)) {
    Complete(entry);
    return true;
  }
  bool waits = st.Is(KR_ERR_ENTRY_NOT_FOUND) || st.Is(KR_ERR_MISSING_MANDATORY);
  if (waits && !last_chance) {
    entry.last = st;
    waiting_.push_back(std::move(entry));
    return false;
  }
  Skip(entry.line, entry.ldap_dn, entry.key, Reason(st), true);
  return true;
}

// Returns whether a value waits. A value that names an absent entry makes its whole field wait,
// once: if 2 of 3 member values are refused so, one WaitingField holds all 3, because
// PlaceWaitingValues may clear the field and write it anew. A value refused for another reason is
// reported here.
bool Importer::HoldOrSkip(const MappedEntry& entry, const std::vector<admin::RefusedValue>& refused,
                          bool existed) {
  if (refused.empty()) return false;
  ValueSources sources = entry.Sources();
  WaitingValues* held = nullptr;
  for (const admin::RefusedValue& r : refused) {
    if (!r.why.Is(KR_ERR_ENTRY_NOT_FOUND)) {
      auto [attribute, line] = sources.Of(r.field, r.bytes, entry.line);
      SkipValue(line, attribute, entry.ldap_dn, ValueText(r.field, r.bytes), Reason(r.why));
      continue;
    }
    if (!held) {
      held = &waiting_values_[entry.store_dn];
      // An empty ldap_dn marks an item just made by the lookup; one that was there keeps its line
      // and flags and only gains fields.
      if (held->ldap_dn.empty()) *held = {entry.ldap_dn, entry.line, existed, false, {}};
    }
    if (std::ranges::any_of(held->fields,
                            [&](const WaitingField& w) { return w.field == r.field; }))
      continue;
    auto part = std::ranges::find_if(
        entry.parts, [&](const admin::RequestPart& p) { return p.field == r.field; });
    if (part == entry.parts.end()) continue;
    WaitingField waiting{r.field, part->values, {}};
    // sources runs in step with values: sources[i] is the attribute and line of values[i], and
    // PlaceWaitingValues pairs them by index.
    waiting.sources.reserve(part->values.size());
    for (const admin::RequestValue& v : part->values)
      waiting.sources.push_back(sources.Of(r.field, v.bytes, entry.line));
    held->fields.push_back(std::move(waiting));
  }
  return held != nullptr;
}

// Tries all fields in one Modify first. The values are copied, not moved, because HoldOrSkip reads
// entry.parts again. The entry is counted once: as completed if something changed, as unchanged if
// nothing did and nothing waits, and otherwise by PlaceWaitingValues.
void Importer::Complete(const MappedEntry& entry) {
  std::vector<admin::RequestPart> parts;
  parts.reserve(entry.parts.size());
  for (size_t i = 1; i < entry.parts.size(); ++i) {  // parts[0] is the layout, which stays
    if (!entry.parts[i].values.empty())
      parts.push_back({KR_CHANGE_ADD_EXTRA, entry.parts[i].field, entry.parts[i].values});
  }
  std::vector<admin::RefusedValue> refused;
  bool changed = false;
  admin::Outcome st =
      parts.empty() ? admin::Outcome{} : load_.Modify(entry.store_dn, parts, &refused, &changed);
  if (!st.ok() && !Fatal(st)) {
    // One field the entry cannot take keeps the others out: each goes on its own.
    refused.clear();
    ValueSources sources = entry.Sources();
    for (const admin::RequestPart& p : parts) {
      bool part_changed = false;
      st = load_.Modify(entry.store_dn, {p}, &refused, &part_changed);
      // A fatal result leaves the loop with st kept for the test after it. Any other refusal is
      // noted and st reset, so it cannot be taken for the result of the whole.
      if (Fatal(st)) break;
      changed = changed || part_changed;
      if (st.ok()) continue;
      auto [attribute, line] = sources.Of(p.field, p.values.front().bytes, entry.line);
      const std::string why = st.Is(KR_ERR_SINGLE_VALUED)
                                  ? p.field + " holds one value, and the entry has another"
                                  : Reason(st);
      Note(line, "skipped " + Plural(p.values.size(), "value", "values") + " of " + attribute +
                     " in " + entry.ldap_dn + ": " + why);
      st = admin::Outcome{};
    }
  }
  if (Fatal(st)) {
    fatal_ = st;
    fatal_where_ = "line " + std::to_string(entry.line) + " (entry " + entry.ldap_dn + ")";
    return;
  }
  const bool waits = HoldOrSkip(entry, refused, true);
  if (changed) {
    Counted(&Tally::completed);
    // Tells PlaceWaitingValues that this entry is counted and noted already, so that its late
    // values do not count it twice.
    if (waits) waiting_values_[entry.store_dn].completed = true;
    Note(entry.line,
         "completed " + entry.ldap_dn + ": it exists already, without some of the file's values");
  } else if (!waits) {
    // Decided at the end otherwise, when the values that wait are written.
    ++unchanged_;
    Note(entry.line, "left unchanged " + entry.ldap_dn + ": it exists already");
  }
}

// Works from the top down, since each add needs its parent. False comes with fatal_ set or with
// the reason in why, and callers test fatal_ first. Ancestors made before a failure further down
// are not taken back.
bool Importer::CreateAncestors(const MappedEntry& entry, std::string* why) {
  std::vector<std::vector<ldap::LdapAva>> rdns;
  if (!ldap::ParseLdapDn(entry.ldap_dn, &rdns, why)) return false;
  // An LDAP tree's base entry and what lies above it are there, and not the import's to make.
  const size_t own = RdnsBelowBase(schema_.ldap_base(), rdns);
  // k is the index of the ancestor's own name part and stops at 1, since 0 is the entry itself.
  // Without a base, cn=Pat,ou=Unit,dc=example,dc=com has own 4 and k runs 3, 2, 1: first dc=com,
  // then dc=example,dc=com, then the unit. An own of 0 or 1 skips the loop.
  for (size_t k = own; k-- > 1;) {
    std::string ldap_dn, store_dn;
    for (size_t i = k; i < rdns.size(); ++i) {
      std::string part;
      // Only parts below the base go into the store name, while the LDAP name is spelled to its
      // end for the key and the report.
      if (i < own) {
        if (!TreeRdnOf(schema_.ldap_base(), rdns[i], &part, why)) return false;
        if (!store_dn.empty()) store_dn += '.';
        store_dn += part;
      }
      if (!ldap_dn.empty()) ldap_dn += ',';
      ldap_dn += rdns[i].front().type + "=" + ldap::EscapeDnValue(rdns[i].front().value);
    }
    bool exists = false;
    if (admin::Outcome st = load_.Exists(store_dn, &exists); !st.ok()) {
      fatal_ = st;
      return false;
    }
    if (exists) continue;
    std::string key = ldap::LdapDnKey(ldap_dn);
    // The file held this ancestor, yet its record did not go in. Making a bare one would put an
    // entry there that is not the file's.
    if (in_file_.count(key)) {
      *why = "its ancestor " + ldap_dn + " was not imported";
      return false;
    }
    std::string_view layout = ldap::AncestorLayout(rdns[k].front().type);
    if (layout.empty()) {
      *why = "its ancestor " + ldap_dn + " is missing and cannot be made";
      return false;
    }
    admin::Outcome st = load_.Add(
        store_dn,
        {{0, std::string(ldap::kObjectClassField), {{KR_SYN_CLASS_NAME, std::string(layout)}}}},
        nullptr);
    if (!st.ok()) {
      if (Fatal(st)) fatal_ = st;
      *why = "its ancestor " + ldap_dn + " cannot be made: " + Reason(st);
      return false;
    }
    Counted(&Tally::created);
    Note(entry.line, "created " + ldap_dn + " as " + std::string(layout) +
                         ": the file holds entries beneath it but not it");
  }
  return true;
}

// The list is moved out first because Place appends to waiting_ while the loop runs. Sorting by
// depth tries a parent before its children in the same round; entries of equal depth keep the
// order in which they began to wait.
void Importer::PlaceWaitingEntries() {
  std::vector<MappedEntry> waiting = std::move(waiting_);
  waiting_.clear();
  std::ranges::stable_sort(waiting, {}, &MappedEntry::depth);
  // Rounds: an entry whose mandatory value names a waiting entry goes in once that one has.
  bool progress = true;
  // A further round needs one entry settled in the last, so the rounds end. If A needs M, which
  // sorts after it, the first round refuses A and takes M, and the second takes A. Two entries
  // that need each other make no progress and are skipped below.
  while (progress && fatal_.ok() && !waiting.empty()) {
    progress = false;
    std::vector<MappedEntry> again;
    for (MappedEntry& entry : waiting) {
      if (!fatal_.ok()) break;
      if (SkippedEntry* above = SkippedAbove(entry.key)) {
        ++above->beneath;
        continue;
      }
      if (Place(entry, false)) {
        progress = true;
        continue;
      }
      MappedEntry held = std::move(waiting_.back());
      waiting_.pop_back();
      // A parent the file held is left to the next round. One it did not hold can come only from
      // CreateAncestors, so that is tried now, and the entry gets its last chance.
      bool parent_in_file = in_file_.count(ldap::ParentKey(held.key)) > 0;
      if (held.last.Is(KR_ERR_ENTRY_NOT_FOUND) && !parent_in_file) {
        std::string why;
        if (!CreateAncestors(held, &why)) {
          if (fatal_.ok()) Skip(held.line, held.ldap_dn, held.key, why, true);
          continue;
        }
        Place(held, true);
        progress = true;
        continue;
      }
      again.push_back(std::move(held));
    }
    waiting = std::move(again);
  }
  for (MappedEntry& entry : waiting) {
    // Asked anew for each entry, because skipping a parent in this loop makes its children, which
    // sort after it, count beneath it.
    if (SkippedEntry* above = SkippedAbove(entry.key)) {
      ++above->beneath;
      continue;
    }
    Skip(entry.line, entry.ldap_dn, entry.key,
         entry.last.Is(KR_ERR_ENTRY_NOT_FOUND) ? "its parent was not imported" : Reason(entry.last),
         true);
  }
}

// Runs when the entries are in, so a value still refused for a missing entry is not going to be
// cured by this file. All held fields of one entry go in a single Modify.
void Importer::PlaceWaitingValues() {
  while (!waiting_values_.empty() && fatal_.ok()) {
    auto node = waiting_values_.extract(waiting_values_.begin());
    const std::string& store_dn = node.key();
    const WaitingValues& held = node.mapped();
    const std::string& ldap_dn = held.ldap_dn;
    std::vector<admin::RequestPart> parts;
    for (const WaitingField& w : held.fields) {
      // An entry this import made holds only the file's values in this field, so it can be cleared
      // and written whole. One that existed may hold others, which clearing would lose.
      if (!held.existed) parts.push_back({KR_CHANGE_CLEAR_FIELD, w.field, {}});
      parts.push_back({KR_CHANGE_ADD_EXTRA, w.field, w.values});
    }
    std::vector<admin::RefusedValue> refused;
    bool changed = false;
    admin::Outcome st = load_.Modify(store_dn, parts, &refused, &changed);
    if (Fatal(st)) {
      fatal_ = st;
      // Put back so that Report counts its values among those left out.
      waiting_values_.insert(std::move(node));
      return;
    }
    // Complete left this open: nothing had changed yet, but values were waiting. Whether they
    // changed the entry now decides how it is counted.
    if (held.existed && !held.completed) {
      if (changed) {
        Counted(&Tally::completed);
        Note(held.line,
             "completed " + ldap_dn + ": it exists already, without some of the file's values");
      } else {
        ++unchanged_;
        Note(held.line, "left unchanged " + ldap_dn + ": it exists already");
      }
    }
    if (!st.ok()) {
      Note(held.fields.front().sources.front().second,
           "skipped values of " + ldap_dn + ": " + Reason(st));
      continue;
    }
    if (refused.empty()) continue;
    ValueSources sources;
    for (const WaitingField& w : held.fields) {
      for (size_t i = 0; i < w.values.size(); ++i)
        sources.Add(w.field, w.values[i].bytes, w.sources[i]);
    }
    // Values naming entries this import skipped are counted, not listed: the skip says why.
    std::map<std::string, std::pair<size_t, int>> of_skipped;  // by attribute: count, first line
    for (const admin::RefusedValue& r : refused) {
      const auto [attribute, line] = sources.Of(r.field, r.bytes, 0);
      std::string target = ValueText(r.field, r.bytes);
      std::string key = ldap::LdapDnKey(target);
      if (r.why.Is(KR_ERR_ENTRY_NOT_FOUND) && !key.empty() &&
          (in_file_.count(key) || SkippedAbove(key))) {
        auto [it, fresh] = of_skipped.emplace(attribute, std::make_pair(0, line));
        ++it->second.first;
        continue;
      }
      std::string why = r.why.Is(KR_ERR_ENTRY_NOT_FOUND) ? "it names no entry" : Reason(r.why);
      SkipValue(line, attribute, ldap_dn, target, why);
    }
    for (const auto& [attribute, counted] : of_skipped) {
      const auto& [n, line] = counted;
      Note(line, "skipped " + Plural(n, "value", "values") + " of " + attribute + " in " + ldap_dn +
                     ": " + (n == 1 ? "it names an entry" : "they name entries") + " not imported");
    }
  }
}

// Needs a current schema_, into which f points. Options after a semicolon are cut off before the
// tests for objectClass and userPassword, so userPassword;x-new is held back too.
std::vector<admin::RequestPart> Importer::ModifyParts(const LdifRecord& record) {
  std::vector<admin::RequestPart> parts;
  for (const LdifModification& m : record.modifications) {
    std::string_view base = std::string_view(m.attribute).substr(0, m.attribute.find(';'));
    if (ascii::EqualsNoCase(base, ldap::kObjectClassAttribute)) {
      Note(m.line, "skipped change of objectClass in " + record.dn +
                       ": the layout of an entry does not change");
      continue;
    }
    if (ascii::EqualsNoCase(base, ldap::kPasswordAttribute)) {
      passwords_ += m.values.size();
      continue;
    }
    // An attribute with an option gets no field even when its base name has one: in
    // description;lang-en the base has 11 characters and the whole 19, so it counts as unknown.
    const admin::FieldType* f =
        base.size() == m.attribute.size() ? FieldOfAttribute(schema_, base) : nullptr;
    if (!f) {
      Unknown(m.attribute);
      continue;
    }
    if (m.operation == "increment") {
      Note(m.line, "skipped increment of " + m.attribute + " in " + record.dn + ": not supported");
      continue;
    }
    std::vector<admin::RequestValue> values;
    for (const LdifValue& v : m.values) {
      std::string bytes, why;
      if (v.url) {
        SkipValue(v.line, m.attribute, record.dn, "", "values are never read from a URL");
      } else if (ldap::StoreValueOf(f->syntax, v.value, admin::EncodeRecordOrWhy, &bytes, &why,
                                    ValueBase(schema_.ldap_base()).get())) {
        values.push_back({f->syntax, std::move(bytes)});
      } else {
        SkipValue(v.line, m.attribute, record.dn, "", why);
      }
    }
    if (m.operation == "add") {
      parts.push_back({KR_CHANGE_ADD_VALUE, f->name, std::move(values)});
    } else if (m.operation == "delete") {
      // Tests the record's values, not the mapped ones. A delete without values clears the field,
      // but one whose values were all skipped above must not, so it stays a removal with an empty
      // list.
      parts.push_back(
          {m.values.empty() ? uint32_t(KR_CHANGE_CLEAR_FIELD) : uint32_t(KR_CHANGE_REMOVE_VALUE),
           f->name, std::move(values)});
    } else {  // replace
      // A replace is a clear and then an add; without values it is the clear alone, which removes
      // the attribute.
      parts.push_back({KR_CHANGE_CLEAR_FIELD, f->name, {}});
      if (!values.empty()) parts.push_back({KR_CHANGE_ADD_VALUE, f->name, std::move(values)});
    }
  }
  return parts;
}

// False means the reason is already noted or, for a schema that cannot be read, kept in fatal_, so
// callers just return.
bool Importer::TargetOf(const LdifRecord& record, const char* what, std::string* store_dn) {
  // The schema says how names map (an LDAP tree's count from its base entry).
  if (admin::Outcome st = UseSchema(); !st.ok()) {
    Check(st, record);
    return false;
  }
  std::string why;
  if (TreeDnOf(schema_.ldap_base(), record.dn, store_dn, &why)) return true;
  Note(record.line, std::string(what) + " of " + record.dn + " not applied: " + why);
  return false;
}

void Importer::ApplyModify(const LdifRecord& record) {
  std::string store_dn;
  if (!TargetOf(record, "modify", &store_dn)) return;
  if (admin::Outcome st = UseSchema(); !st.ok()) return Check(st, record);
  std::vector<admin::RequestPart> parts = ModifyParts(record);
  if (parts.empty()) return;
  admin::Outcome st = load_.Modify(store_dn, parts, nullptr);
  if (st.ok()) {
    Counted(&Tally::changes);
  } else if (Fatal(st)) {
    Check(st, record);
  } else {
    Note(record.line,
         "modify of " + record.dn + " not applied: " +
             (st.Is(KR_ERR_ENTRY_NOT_FOUND) ? std::string("no such entry") : Reason(st)));
  }
}

// Commits first, because the client works through a context of its own while an open batch holds
// the store for writing. The context is opened at the first delete or rename and kept for later
// ones. Null means that fatal_ is set.
kr::TreeContext* Importer::Client(const LdifRecord& record) {
  Check(CommitBatch(), record);
  if (!fatal_.ok()) return nullptr;
  if (!client_) {
    auto client = std::make_unique<kr::TreeContext>();
    std::string why;
    if (!client->Open(tree_, &why)) {
      Check(admin::Outcome{KR_ERR_CONFIG, why}, record);
      return nullptr;
    }
    client_ = std::move(client);
  }
  return client_.get();
}

// Call it only after Client gave a context, since it reads the detail from client_. A fatal result
// ends the import; any other failure costs this record alone.
void Importer::ClientResult(const LdifRecord& record, const char* what, KrResult r) {
  if (r == KR_OK) {
    ++kept_.changes;  // committed by the call itself
    return;
  }
  admin::Outcome st{r, client_->Detail(r)};
  if (Fatal(st)) return Check(st, record);
  Note(record.line, std::string(what) + " of " + record.dn + " not applied: " +
                        (r == KR_ERR_ENTRY_NOT_FOUND ? std::string("no such entry") : Reason(st)));
}

void Importer::ApplyDelete(const LdifRecord& record) {
  std::string store_dn;
  if (!TargetOf(record, "delete", &store_dn)) return;
  kr::TreeContext* client = Client(record);
  if (!client) return;
  ClientResult(record, "delete", KrDSRemoveEntry(client->handle(), store_dn.c_str()));
}

void Importer::ApplyRename(const LdifRecord& record) {
  std::string store_dn, why;
  if (!TargetOf(record, "rename", &store_dn)) return;
  std::vector<std::vector<ldap::LdapAva>> rdns;
  std::string new_rdn, superior;
  // Both new names are checked before Client is called, so a bad one costs no commit. A name such
  // as cn=Sam,ou=Unit parses without error but has two parts; why is then empty and the note
  // supplies its own words.
  if (!ldap::ParseLdapDn(record.new_rdn, &rdns, &why) || rdns.size() != 1 ||
      !TreeRdnOf(schema_.ldap_base(), rdns.front(), &new_rdn, &why)) {
    Note(record.line, "rename of " + record.dn + " not applied: the new name " + record.new_rdn +
                          ": " + (why.empty() ? "not one relative name" : why));
    return;
  }
  if (record.new_superior &&
      !TreeDnOf(schema_.ldap_base(), *record.new_superior, &superior, &why)) {
    Note(record.line, "rename of " + record.dn + " not applied: the new parent: " + why);
    return;
  }
  kr::TreeContext* client = Client(record);
  if (!client) return;
  KrResult r =
      KrDSRenameEntry(client->handle(), store_dn.c_str(), new_rdn.c_str(), record.delete_old_rdn);
  // The rename has taken effect, so the move must use the new name: CN=Pat.OU=Unit.DC=com renamed
  // to CN=Sam is moved as CN=Sam.OU=Unit.DC=com.
  if (r == KR_OK && record.new_superior) {
    size_t dot = store_dn.find('.');
    std::string renamed = new_rdn + (dot == std::string::npos ? "" : store_dn.substr(dot));
    r = KrDSMoveEntry(client->handle(), renamed.c_str(), superior.c_str(), nullptr);
  }
  ClientResult(record, "rename", r);
}

// Must run only once, as it appends to notes_ and adds to skipped_beneath_. Skips become notes so
// that one sort by line merges them with the rest. The sort is stable, so notes on the same line
// keep their order, skips last.
void Importer::Report() {
  for (const std::string& key : skip_order_) {
    const SkippedEntry& s = skipped_[key];
    Note(s.line,
         "skipped " + s.ldap_dn +
             (s.beneath ? " and " + Plural(s.beneath, "entry", "entries") + " beneath it" : "") +
             ": " + s.reason);
    skipped_beneath_ += s.beneath;
  }
  for (const SkippedEntry& s : unkeyed_) Note(s.line, "skipped " + s.ldap_dn + ": " + s.reason);
  std::ranges::stable_sort(notes_, {}, &std::pair<int, std::string>::first);
  for (const auto& [line, text] : notes_) {
    // PlaceWaitingValues passes 0 as the line for a value whose source is not found; such a note
    // sorts first and is printed without a number.
    if (line > 0) out_ << "line " << line << ": ";
    out_ << riviz::Printable(text) << '\n';  // names and values from the file
  }
  auto list = [&](const char* title, const auto& counts) {
    if (counts.empty()) return;
    out_ << title;
    const char* sep = " ";
    for (const auto& [key, named] : counts) {
      out_ << sep << riviz::Printable(named.first) << " (" << named.second << ")";
      sep = ", ";
    }
    out_ << '\n';
  };
  list("attributes without a field, skipped:", unknown_);
  list("attributes the layout does not hold, skipped:", disallowed_);
  if (passwords_) {
    out_ << Plural(passwords_, "userPassword value", "userPassword values")
         << " not imported: passwords are never taken from a file\n";
  }
  if (controls_)
    out_ << Plural(controls_, "control", "controls") << " of change records not applied\n";
  if (lost_.imported || lost_.completed || lost_.created || lost_.changes) {
    out_ << "rolled back with the batch that failed: imported "
         << Plural(lost_.imported, "entry", "entries") << ", completed " << lost_.completed
         << ", created " << Plural(lost_.created, "ancestor", "ancestors") << ", applied "
         << Plural(lost_.changes, "change", "changes") << '\n';
  }
  size_t values_left = 0;
  for (const auto& [store_dn, held] : waiting_values_) values_left += held.Count();
  if (!fatal_.ok() && (values_left || !waiting_.empty())) {
    out_ << "left out as the import stopped: " << Plural(waiting_.size(), "entry", "entries")
         << " waiting for a parent, " << Plural(values_left, "value", "values")
         << " waiting for the entries they name; run the import again to bring them in\n";
  }
  // An entry beneath a skip is not a skip of its own: 3 skips with 4 entries beneath one of them
  // print as skipped 3 and 4 beneath them.
  size_t skipped = skip_order_.size() + unkeyed_.size();
  out_ << "imported " << Plural(kept_.imported, "entry", "entries") << ", skipped " << skipped;
  if (skipped_beneath_) out_ << " and " << skipped_beneath_ << " beneath them";
  if (kept_.completed)
    out_ << ", completed " << Plural(kept_.completed, "existing entry", "existing entries");
  out_ << ", left " << unchanged_ << " unchanged, created "
       << Plural(kept_.created, "ancestor", "ancestors") << ", applied "
       << Plural(kept_.changes, "change", "changes") << '\n';
}

}  // namespace ktr
