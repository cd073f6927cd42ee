// Importer: applies mapped records to the tree in the file's order, in batches, and writes the report of what it did and skipped.
//
// Belongs to the calling thread of the import; the mapping thread reaches it only through
// questions that thread answers (SkippedBefore) and the schemas it posts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dircli/include/kr_dircli.h"
#include "dircli/names.h"
#include "dircli/store/bulk_load.h"
#include "dircli/value_codec.h"
#include "tools/ktr/client_context.h"
#include "tools/ktr/first_pass.h"
#include "tools/ktr/ldap_mapping.h"
#include "tools/ktr/ldif_reader.h"
#include "tools/ktr/mapped_record.h"
#include "tools/ktr/schema_mailbox.h"
#include "tools/terminal_text.h"

namespace ktr {

using dircli::EqualsNoCase;
using dircli::Lower;
using dircli::RefusedValue;
using dircli::RequestPart;
using dircli::RequestValue;
using dircli::Status;

inline bool Fatal(const Status& st) {
  switch (st.code()) {
    case KR_ERR_STORE_FAILURE: case KR_ERR_STORE_BUSY: case KR_ERR_DISK_FULL:
    case KR_ERR_INSUFFICIENT_MEMORY: case KR_ERR_CONNECTION:
    case KR_ERR_NO_RIGHTS: case KR_ERR_ACCESS_DENIED: case KR_ERR_UNKNOWN_TREE: case KR_ERR_CONFIG:
      return true;
    default:
      return false;
  }
}

inline std::string Reason(const Status& st) {
  return st.detail().empty() ? std::string(KrResultText(st.code())) : st.detail();
}

inline std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A distinguished-name field of which some values named entries not there yet.
struct WaitingField {
  std::string field;
  std::vector<RequestValue> values;
  std::vector<std::pair<std::string, int>> sources;  // attribute as written and line, per value
};

// The waiting fields of one entry, written at the end. A new entry's field is written again
// whole, so its values keep the order the file gave them; an entry the tree held before gets
// the values it lacks beside those it holds.
struct WaitingValues {
  std::string ldap_dn;
  int line = 0;            // of the entry
  bool existed = false;
  bool completed = false;  // existed, and was given values of the file before the end
  std::vector<WaitingField> fields;

  size_t Count() const {
    size_t n = 0;
    for (const WaitingField& w : fields) n += w.values.size();
    return n;
  }
};

// What the work of a batch came to. It counts in the summary once the batch has committed.
struct Tally {
  size_t imported = 0;   // entries added
  size_t completed = 0;  // entries there before that were given the values they lacked
  size_t created = 0;    // ancestors made
  size_t changes = 0;    // change records applied

  Tally& operator+=(const Tally& t) {
    imported += t.imported;
    completed += t.completed;
    created += t.created;
    changes += t.changes;
    return *this;
  }
};

struct SkippedEntry {
  int line = 0;
  std::string ldap_dn;
  std::string reason;
  size_t beneath = 0;
  bool placing = false;  // refused when it was placed, after its values were mapped
};

class Importer {
 public:
  // ahead: the keys (LdapDnKey) of the entries the first pass found in the file.
  // schemas: where the schema of each batch goes for the mapping thread.
  Importer(dircli::store::BulkLoad& load, SchemaMailbox& schemas, FileKeys ahead,
           std::string tree, size_t batch, std::ostream& out)
      : load_(load), schemas_(schemas), tree_(std::move(tree)), batch_(batch), out_(out), ahead_(std::move(ahead)) {
    in_file_.reserve(ahead_.Count());  // nearly every record read is one the first pass found
  }

  // Whether an entry with this key was skipped so far (the mapping thread asks).
  bool SkippedBefore(const std::string& key) const { return skipped_.count(key) > 0; }

  // Applies one record as the mapping thread left it; false after a failure that ends the
  // import (fatal_ says why).
  bool Apply(MappedRecord& mapped) {
    const LdifRecord& record = mapped.record;
    switch (record.kind) {
      case LdifRecord::Kind::kEntry: case LdifRecord::Kind::kAdd:
        ApplyEntry(mapped);
        break;
      case LdifRecord::Kind::kModify:
        ApplyModify(record);
        break;
      case LdifRecord::Kind::kDelete:
        ApplyDelete(record);
        break;
      case LdifRecord::Kind::kModRdn:
        ApplyRename(record);
        break;
    }
    if (record.controls) controls_ += record.controls;
    if (fatal_.ok() && load_.pending() >= batch_) Check(CommitBatch(), record);
    return fatal_.ok();
  }

  // The keys the first pass found, which nothing needs once every record was applied.
  FileKeys TakeAhead() { return std::exchange(ahead_, {}); }

  // Places what waited, commits, and writes the report. False after a fatal failure. The keys
  // of the entries read go to dispose once the waiting entries are placed.
  bool Finish(const std::function<void(std::unordered_set<std::string>)>& dispose) {
    if (fatal_.ok()) PlaceWaitingEntries();
    if (fatal_.ok()) PlaceWaitingValues();
    dispose(std::exchange(in_file_, {}));
    Status st = CommitBatch();
    if (st.ok()) st = load_.Finish();
    if (fatal_.ok() && !st.ok()) fatal_ = st;
    Report();
    return fatal_.ok();
  }

  const Status& fatal() const { return fatal_; }
  const std::string& fatal_where() const { return fatal_where_; }
  size_t records() const { return records_; }
  void Count() { ++records_; }

 private:
  void Note(int line, std::string text) { notes_.emplace_back(line, std::move(text)); }

  // Counts one piece of work of the open batch, done just now (what: a member of Tally).
  void Counted(size_t Tally::*what) {
    if (load_.open_batch() != open_batch_) {
      // Another batch: the one counted so far was committed (and taken) or rolled back.
      lost_ += open_;
      open_ = {};
      open_batch_ = load_.open_batch();
    }
    ++(open_.*what);
  }

  // Commits the open batch; what it counts is kept only when it was the batch that committed.
  Status CommitBatch() {
    const uint64_t batch = load_.open_batch();
    Status st = load_.Commit();
    if (st.ok() && batch != 0 && batch == open_batch_) {
      kept_ += open_;
    } else {
      lost_ += open_;
    }
    open_ = {};
    open_batch_ = 0;
    return st;
  }

  void Check(const Status& st, const LdifRecord& record) {
    if (st.ok() || !fatal_.ok()) return;
    fatal_ = st;
    fatal_where_ = "line " + std::to_string(record.line) + " (entry " + record.dn + ")";
  }

  // The skipped entry a key lies beneath, or null. (Entries beneath one that could not be
  // mapped are known as such from the mapping thread: Mapper::SkippedAbove.)
  SkippedEntry* SkippedAbove(const std::string& key) {
    if (skipped_.empty()) return nullptr;
    for (std::string k = ParentKey(key); !k.empty(); k = ParentKey(k)) {
      if (auto it = skipped_.find(k); it != skipped_.end()) return &it->second;
    }
    return nullptr;
  }

  // placing: the entry was refused when it was placed (its values were mapped and reported).
  void Skip(int line, const std::string& ldap_dn, const std::string& key, std::string reason,
            bool placing = false) {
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

  void Unknown(std::string_view attribute) {
    auto [it, fresh] = unknown_.emplace(Lower(attribute), std::make_pair(std::string(attribute), 0));
    ++it->second.second;
  }

  // The schema of the open batch (opening one). What was resolved in an earlier batch's schema
  // is dropped: that schema may be gone.
  Status UseSchema() {
    auto schema = load_.CurrentSchema();
    if (!schema.ok()) return schema.status();
    if (*schema != schema_ || load_.batches() != schema_batch_) {
      schema_ = *schema;
      schema_batch_ = load_.batches();
      schemas_.Post(*schema_);
    }
    return Status::Ok();
  }

  std::string ValueText(const std::string& field, std::string_view bytes) {
    if (!UseSchema().ok()) return "";
    const dircli::store::FieldTypeDef* f = schema_->Field(field);
    if (f && f->syntax == KR_SYN_DIST_NAME) {
      std::string ldap;
      std::string why;
      if (LdapDnOf(bytes, &ldap, &why)) return ldap;
    }
    return "";
  }

  void SkipValue(int line, const std::string& attribute, const std::string& dn, std::string_view shown,
                 const std::string& why) {
    Note(line, "skipped value of " + attribute + (shown.empty() ? "" : " " + std::string(shown)) + " in " +
                   dn + ": " + why);
  }

  // Applies an entry record as the mapping thread left it.
  void ApplyEntry(MappedRecord& mapped) {
    const LdifRecord& record = mapped.record;
    if (Status st = UseSchema(); !st.ok()) return Check(st, record);
    if (mapped.kind == MappedRecord::Kind::kUnnamed) return Skip(record.line, record.dn, "", mapped.reason);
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
    if (mapped.kind == MappedRecord::Kind::kSkipped) return Skip(record.line, record.dn, mapped.key, mapped.reason);
    for (auto& [line, text] : mapped.notes) Note(line, std::move(text));
    for (const std::string& attribute : mapped.unknown) Unknown(attribute);
    for (auto& [key, text] : mapped.disallowed) {
      auto [it, fresh] = disallowed_.emplace(key, std::make_pair(std::move(text), 0));
      ++it->second.second;
    }
    passwords_ += mapped.passwords;
    MappedEntry& entry = mapped.entry;
    std::string why;
    if (SkippedEntry* above = SkippedAbove(entry.key)) {
      ++above->beneath;
      return;
    }
    if (Place(entry, false)) return;
    // It waits. When the file holds no ancestor that is missing, none will come: they are made
    // now, and the entry goes in.
    if (!waiting_.back().last.Is(KR_ERR_ENTRY_NOT_FOUND)) return;
    if (!AncestorsOutsideFile(waiting_.back())) {
      if (!fatal_.ok()) fatal_where_ = "line " + std::to_string(record.line) + " (entry " + record.dn + ")";
      return;
    }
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

  // Whether every missing ancestor of an entry whose parent is missing is one the file does not
  // hold (as the first pass found). False after a failure, kept in fatal_. The end of the file
  // goes by in_file_, what was read: an entry that waits for a name found only past a
  // malformed line is placed at the end as if no first pass had been made.
  bool AncestorsOutsideFile(const MappedEntry& entry) {
    std::string key = ParentKey(entry.key);
    if (ahead_.Holds(key) || in_file_.count(key)) return false;  // the parent, which is missing
    size_t dot = entry.store_dn.find('.');
    for (key = ParentKey(key); !key.empty() && dot != std::string::npos; key = ParentKey(key)) {
      dot = entry.store_dn.find('.', dot + 1);
      if (dot == std::string::npos || (!ahead_.Holds(key) && !in_file_.count(key))) continue;
      auto exists = load_.Exists(std::string_view(entry.store_dn).substr(dot + 1));
      if (!exists.ok()) {
        fatal_ = exists.status();
        return false;
      }
      if (!*exists) return false;
    }
    return true;
  }

  // Adds a mapped entry. false when it must wait (for its parent, or for the entry a
  // mandatory value names) and waiting is allowed; the entry then sits in waiting_.
  bool Place(MappedEntry& entry, bool last_chance) {
    std::vector<RefusedValue> refused;
    Status st = load_.Add(entry.store_dn, entry.parts, &refused, entry.is_prepared ? &entry.prepared : nullptr);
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

  // The values the store refused of an entry it took or completed (existed): a value naming an
  // entry not there yet waits for the end with the rest of its field; the others are reported.
  // Whether any waits.
  bool HoldOrSkip(const MappedEntry& entry, const std::vector<RefusedValue>& refused, bool existed) {
    if (refused.empty()) return false;
    ValueSources sources = entry.Sources();
    WaitingValues* held = nullptr;
    for (const RefusedValue& r : refused) {
      if (!r.why.Is(KR_ERR_ENTRY_NOT_FOUND)) {
        auto [attribute, line] = sources.Of(r.field, r.bytes, entry.line);
        SkipValue(line, attribute, entry.ldap_dn, ValueText(r.field, r.bytes), Reason(r.why));
        continue;
      }
      if (!held) {
        held = &waiting_values_[entry.store_dn];
        if (held->ldap_dn.empty()) *held = {entry.ldap_dn, entry.line, existed, false, {}};
      }
      if (std::ranges::any_of(held->fields, [&](const WaitingField& w) { return w.field == r.field; })) continue;
      auto part = std::ranges::find_if(entry.parts, [&](const RequestPart& p) { return p.field == r.field; });
      if (part == entry.parts.end()) continue;
      WaitingField waiting{r.field, part->values, {}};
      waiting.sources.reserve(part->values.size());
      for (const RequestValue& v : part->values) waiting.sources.push_back(sources.Of(r.field, v.bytes, entry.line));
      held->fields.push_back(std::move(waiting));
    }
    return held != nullptr;
  }

  // An entry the tree holds already (a run that stopped before its end put it there, or the
  // file names it twice) gets the values of the file it lacks; the values it holds stay. A
  // field it cannot take (another value of a field that holds one, a field its layout lacks)
  // is reported and left as it is.
  void Complete(const MappedEntry& entry) {
    std::vector<RequestPart> parts;
    parts.reserve(entry.parts.size());
    for (size_t i = 1; i < entry.parts.size(); ++i) {  // parts[0] is the layout, which stays
      if (!entry.parts[i].values.empty()) parts.push_back({KR_CHANGE_ADD_EXTRA, entry.parts[i].field, entry.parts[i].values});
    }
    std::vector<RefusedValue> refused;
    bool changed = false;
    Status st = parts.empty() ? Status::Ok() : load_.Modify(entry.store_dn, parts, &refused, &changed);
    if (!st.ok() && !Fatal(st)) {
      // One field the entry cannot take keeps the others out: each goes on its own.
      refused.clear();
      ValueSources sources = entry.Sources();
      for (const RequestPart& p : parts) {
        bool part_changed = false;
        st = load_.Modify(entry.store_dn, {p}, &refused, &part_changed);
        if (Fatal(st)) break;
        changed = changed || part_changed;
        if (st.ok()) continue;
        auto [attribute, line] = sources.Of(p.field, p.values.front().bytes, entry.line);
        const std::string why =
            st.Is(KR_ERR_SINGLE_VALUED) ? p.field + " holds one value, and the entry has another" : Reason(st);
        Note(line, "skipped " + Plural(p.values.size(), "value", "values") + " of " + attribute + " in " +
                       entry.ldap_dn + ": " + why);
        st = Status::Ok();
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
      if (waits) waiting_values_[entry.store_dn].completed = true;
      Note(entry.line, "completed " + entry.ldap_dn + ": it exists already, without some of the file's values");
    } else if (!waits) {
      // Decided at the end otherwise, when the values that wait are written.
      ++unchanged_;
      Note(entry.line, "left unchanged " + entry.ldap_dn + ": it exists already");
    }
  }

  // Creates the ancestors of an entry that neither the tree nor the file holds.
  bool CreateAncestors(const MappedEntry& entry, std::string* why) {
    std::vector<std::vector<LdapAva>> rdns;
    if (!ParseLdapDn(entry.ldap_dn, &rdns, why)) return false;
    for (size_t k = rdns.size(); k-- > 1;) {
      std::string ldap_dn, store_dn;
      for (size_t i = k; i < rdns.size(); ++i) {
        std::string part;
        if (!StoreRdnOf(rdns[i], &part, why)) return false;
        if (!store_dn.empty()) store_dn += '.';
        store_dn += part;
        if (!ldap_dn.empty()) ldap_dn += ',';
        ldap_dn += rdns[i].front().type + "=" + rdns[i].front().value;
      }
      auto exists = load_.Exists(store_dn);
      if (!exists.ok()) {
        fatal_ = exists.status();
        return false;
      }
      if (*exists) continue;
      std::string key = LdapDnKey(ldap_dn);
      if (in_file_.count(key)) {
        *why = "its ancestor " + ldap_dn + " was not imported";
        return false;
      }
      std::string_view layout = AncestorLayout(rdns[k].front().type);
      if (layout.empty()) {
        *why = "its ancestor " + ldap_dn + " is missing and cannot be made";
        return false;
      }
      Status st = load_.Add(store_dn, {{0, std::string(kObjectClassField), {{KR_SYN_CLASS_NAME, std::string(layout)}}}},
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

  void PlaceWaitingEntries() {
    std::vector<MappedEntry> waiting = std::move(waiting_);
    waiting_.clear();
    std::ranges::stable_sort(waiting, {}, &MappedEntry::depth);
    // Rounds: an entry whose mandatory value names a waiting entry goes in once that one has.
    bool progress = true;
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
        bool parent_in_file = in_file_.count(ParentKey(held.key)) > 0;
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
      if (SkippedEntry* above = SkippedAbove(entry.key)) {
        ++above->beneath;
        continue;
      }
      Skip(entry.line, entry.ldap_dn, entry.key,
           entry.last.Is(KR_ERR_ENTRY_NOT_FOUND) ? "its parent was not imported" : Reason(entry.last), true);
    }
  }

  // Writes the fields that waited; each entry's leaves the list once written, so that what a
  // failure left out can be counted.
  void PlaceWaitingValues() {
    while (!waiting_values_.empty() && fatal_.ok()) {
      auto node = waiting_values_.extract(waiting_values_.begin());
      const std::string& store_dn = node.key();
      const WaitingValues& held = node.mapped();
      const std::string& ldap_dn = held.ldap_dn;
      std::vector<RequestPart> parts;
      for (const WaitingField& w : held.fields) {
        if (!held.existed) parts.push_back({KR_CHANGE_CLEAR_FIELD, w.field, {}});
        parts.push_back({KR_CHANGE_ADD_EXTRA, w.field, w.values});
      }
      std::vector<RefusedValue> refused;
      bool changed = false;
      Status st = load_.Modify(store_dn, parts, &refused, &changed);
      if (Fatal(st)) {
        fatal_ = st;
        waiting_values_.insert(std::move(node));
        return;
      }
      if (held.existed && !held.completed) {
        if (changed) {
          Counted(&Tally::completed);
          Note(held.line, "completed " + ldap_dn + ": it exists already, without some of the file's values");
        } else {
          ++unchanged_;
          Note(held.line, "left unchanged " + ldap_dn + ": it exists already");
        }
      }
      if (!st.ok()) {
        Note(held.fields.front().sources.front().second, "skipped values of " + ldap_dn + ": " + Reason(st));
        continue;
      }
      if (refused.empty()) continue;
      ValueSources sources;
      for (const WaitingField& w : held.fields) {
        for (size_t i = 0; i < w.values.size(); ++i) sources.Add(w.field, w.values[i].bytes, w.sources[i]);
      }
      // Values naming entries this import skipped are counted, not listed: the skip says why.
      std::map<std::string, std::pair<size_t, int>> of_skipped;  // by attribute: count, first line
      for (const RefusedValue& r : refused) {
        const auto [attribute, line] = sources.Of(r.field, r.bytes, 0);
        std::string target = ValueText(r.field, r.bytes);
        std::string key = LdapDnKey(target);
        if (r.why.Is(KR_ERR_ENTRY_NOT_FOUND) && !key.empty() && (in_file_.count(key) || SkippedAbove(key))) {
          auto [it, fresh] = of_skipped.emplace(attribute, std::make_pair(0, line));
          ++it->second.first;
          continue;
        }
        std::string why = r.why.Is(KR_ERR_ENTRY_NOT_FOUND) ? "it names no entry" : Reason(r.why);
        SkipValue(line, attribute, ldap_dn, target, why);
      }
      for (const auto& [attribute, counted] : of_skipped) {
        const auto& [n, line] = counted;
        Note(line, "skipped " + Plural(n, "value", "values") + " of " + attribute + " in " +
                                      ldap_dn + ": " + (n == 1 ? "it names an entry" : "they name entries") +
                                      " not imported");
      }
    }
  }

  // The change parts of a modify record; values that cannot be mapped are reported.
  std::vector<RequestPart> ModifyParts(const LdifRecord& record) {
    std::vector<RequestPart> parts;
    for (const LdifModification& m : record.modifications) {
      std::string_view base = std::string_view(m.attribute).substr(0, m.attribute.find(';'));
      if (EqualsNoCase(base, kObjectClassAttribute)) {
        Note(m.line, "skipped change of objectClass in " + record.dn + ": the layout of an entry does not change");
        continue;
      }
      if (EqualsNoCase(base, kPasswordAttribute)) {
        passwords_ += m.values.size();
        continue;
      }
      const AttributeMapping* am = FindAttribute(base);
      const dircli::store::FieldTypeDef* f = am && base.size() == m.attribute.size() ? schema_->Field(am->field) : nullptr;
      if (!f) {
        Unknown(m.attribute);
        continue;
      }
      if (m.operation == "increment") {
        Note(m.line, "skipped increment of " + m.attribute + " in " + record.dn + ": not supported");
        continue;
      }
      std::vector<RequestValue> values;
      for (const LdifValue& v : m.values) {
        std::string bytes, why;
        if (v.url) {
          SkipValue(v.line, m.attribute, record.dn, "", "values are never read from a URL");
        } else if (StoreValueOf(f->syntax, v.value, &bytes, &why)) {
          values.push_back({f->syntax, std::move(bytes)});
        } else {
          SkipValue(v.line, m.attribute, record.dn, "", why);
        }
      }
      if (m.operation == "add") {
        parts.push_back({KR_CHANGE_ADD_VALUE, f->name, std::move(values)});
      } else if (m.operation == "delete") {
        parts.push_back({m.values.empty() ? uint32_t(KR_CHANGE_CLEAR_FIELD) : uint32_t(KR_CHANGE_REMOVE_VALUE),
                         f->name, std::move(values)});
      } else {  // replace
        parts.push_back({KR_CHANGE_CLEAR_FIELD, f->name, {}});
        if (!values.empty()) parts.push_back({KR_CHANGE_ADD_VALUE, f->name, std::move(values)});
      }
    }
    return parts;
  }

  bool TargetOf(const LdifRecord& record, const char* what, std::string* store_dn) {
    std::string why;
    if (StoreDnOf(record.dn, store_dn, &why)) return true;
    Note(record.line, std::string(what) + " of " + record.dn + " not applied: " + why);
    return false;
  }

  void ApplyModify(const LdifRecord& record) {
    std::string store_dn;
    if (!TargetOf(record, "modify", &store_dn)) return;
    if (Status st = UseSchema(); !st.ok()) return Check(st, record);
    std::vector<RequestPart> parts = ModifyParts(record);
    if (parts.empty()) return;
    Status st = load_.Modify(store_dn, parts, nullptr);
    if (st.ok()) {
      Counted(&Tally::changes);
    } else if (Fatal(st)) {
      Check(st, record);
    } else {
      Note(record.line, "modify of " + record.dn + " not applied: " +
                            (st.Is(KR_ERR_ENTRY_NOT_FOUND) ? std::string("no such entry") : Reason(st)));
    }
  }

  // Deletes and renames need a transaction of their own, so the open batch is committed first.
  ClientContext* Client(const LdifRecord& record) {
    Check(CommitBatch(), record);
    if (!fatal_.ok()) return nullptr;
    if (!client_) {
      auto client = std::make_unique<ClientContext>();
      std::string why;
      if (!client->Open(tree_, &why)) {
        Check(Status::Error(KR_ERR_CONFIG, why), record);
        return nullptr;
      }
      client_ = std::move(client);
    }
    return client_.get();
  }

  void ClientResult(const LdifRecord& record, const char* what, KrResult r) {
    if (r == KR_OK) {
      ++kept_.changes;  // committed by the call itself
      return;
    }
    Status st = Status::Error(r, client_->Detail(r));
    if (Fatal(st)) return Check(st, record);
    Note(record.line, std::string(what) + " of " + record.dn + " not applied: " +
                          (r == KR_ERR_ENTRY_NOT_FOUND ? std::string("no such entry") : Reason(st)));
  }

  void ApplyDelete(const LdifRecord& record) {
    std::string store_dn;
    if (!TargetOf(record, "delete", &store_dn)) return;
    ClientContext* client = Client(record);
    if (!client) return;
    ClientResult(record, "delete", KrDSRemoveEntry(client->handle(), store_dn.c_str()));
  }

  void ApplyRename(const LdifRecord& record) {
    std::string store_dn, why;
    if (!TargetOf(record, "rename", &store_dn)) return;
    std::vector<std::vector<LdapAva>> rdns;
    std::string new_rdn, superior;
    if (!ParseLdapDn(record.new_rdn, &rdns, &why) || rdns.size() != 1 ||
        !StoreRdnOf(rdns.front(), &new_rdn, &why)) {
      Note(record.line, "rename of " + record.dn + " not applied: the new name " + record.new_rdn + ": " +
                            (why.empty() ? "not one relative name" : why));
      return;
    }
    if (record.new_superior && !StoreDnOf(*record.new_superior, &superior, &why)) {
      Note(record.line, "rename of " + record.dn + " not applied: the new parent: " + why);
      return;
    }
    ClientContext* client = Client(record);
    if (!client) return;
    KrResult r = KrDSRenameEntry(client->handle(), store_dn.c_str(), new_rdn.c_str(), record.delete_old_rdn);
    if (r == KR_OK && record.new_superior) {
      size_t dot = store_dn.find('.');
      std::string renamed = new_rdn + (dot == std::string::npos ? "" : store_dn.substr(dot));
      r = KrDSMoveEntry(client->handle(), renamed.c_str(), superior.c_str(), nullptr);
    }
    ClientResult(record, "rename", r);
  }

  void Report() {
    for (const std::string& key : skip_order_) {
      const SkippedEntry& s = skipped_[key];
      Note(s.line, "skipped " + s.ldap_dn +
                       (s.beneath ? " and " + Plural(s.beneath, "entry", "entries") + " beneath it" : "") +
                       ": " + s.reason);
      skipped_beneath_ += s.beneath;
    }
    for (const SkippedEntry& s : unkeyed_) Note(s.line, "skipped " + s.ldap_dn + ": " + s.reason);
    std::ranges::stable_sort(notes_, {}, &std::pair<int, std::string>::first);
    for (const auto& [line, text] : notes_) {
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
    if (controls_) out_ << Plural(controls_, "control", "controls") << " of change records not applied\n";
    if (lost_.imported || lost_.completed || lost_.created || lost_.changes) {
      out_ << "rolled back with the batch that failed: imported " << Plural(lost_.imported, "entry", "entries")
           << ", completed " << lost_.completed << ", created " << Plural(lost_.created, "ancestor", "ancestors")
           << ", applied " << Plural(lost_.changes, "change", "changes") << '\n';
    }
    size_t values_left = 0;
    for (const auto& [store_dn, held] : waiting_values_) values_left += held.Count();
    if (!fatal_.ok() && (values_left || !waiting_.empty())) {
      out_ << "left out as the import stopped: " << Plural(waiting_.size(), "entry", "entries")
           << " waiting for a parent, " << Plural(values_left, "value", "values")
           << " waiting for the entries they name; run the import again to bring them in\n";
    }
    size_t skipped = skip_order_.size() + unkeyed_.size();
    out_ << "imported " << Plural(kept_.imported, "entry", "entries") << ", skipped " << skipped;
    if (skipped_beneath_) out_ << " and " << skipped_beneath_ << " beneath them";
    if (kept_.completed) out_ << ", completed " << Plural(kept_.completed, "existing entry", "existing entries");
    out_ << ", left " << unchanged_ << " unchanged, created " << Plural(kept_.created, "ancestor", "ancestors")
         << ", applied " << Plural(kept_.changes, "change", "changes") << '\n';
  }

  dircli::store::BulkLoad& load_;
  SchemaMailbox& schemas_;
  const dircli::store::Schema* schema_ = nullptr;  // of the batch schema_batch_
  uint64_t schema_batch_ = 0;
  std::string tree_;
  size_t batch_;
  std::ostream& out_;
  std::unique_ptr<ClientContext> client_;

  Status fatal_;
  std::string fatal_where_;
  size_t records_ = 0, unchanged_ = 0;
  Tally kept_;  // of the batches committed, and of the changes that committed on their own
  Tally open_;  // of the batch open_batch_, while it is open
  Tally lost_;  // of the batches rolled back
  uint64_t open_batch_ = 0;
  size_t passwords_ = 0, controls_ = 0, skipped_beneath_ = 0;
  std::vector<std::pair<int, std::string>> notes_;
  std::unordered_set<std::string> in_file_;  // keys of the entries read so far
  FileKeys ahead_;                           // keys of the entries the first pass found
  std::unordered_map<std::string, SkippedEntry> skipped_;
  std::vector<std::string> skip_order_;
  std::vector<SkippedEntry> unkeyed_;
  std::map<std::string, std::pair<std::string, size_t>> unknown_;     // lowered name
  std::map<std::string, std::pair<std::string, size_t>> disallowed_;  // name and layout
  std::vector<MappedEntry> waiting_;
  std::map<std::string, WaitingValues> waiting_values_;  // by store name
};

}  // namespace ktr
