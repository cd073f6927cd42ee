// "ktr import": maps each LDIF record to the tree, adds entries in batches, and gathers what it skipped into one report.
//
// Order of work. A first pass reads only which entries the file holds. Records are then applied
// as they are read. An entry whose parent is not there yet waits when the file holds that
// parent further on (files need not list parents first); when the file holds neither the
// parent nor any missing ancestor, the ancestors are created at once, so that a file standing on
// a missing "dc=com" keeps nothing waiting. A value naming an entry not yet there waits too. At
// the end the waiting entries go in, shallowest first, creating the ancestors a file stands on
// but does not hold; then the waiting values. An entry the tree holds already (a run that
// stopped before its end put it there) is given the values of the file it lacks, so that a run
// again ends with the tree the file describes. Deletes and renames go through the client API,
// after the open batch is committed. The summary counts what committed: the work of a batch
// that was rolled back is reported apart.
//
// Threads. The first pass runs on threads of its own, one per part of the file. Another thread
// reads the records and maps each entry (its name, layout and values, with the checks that need
// no store) in a copy of the schema; a third makes the add's own checks ahead of it
// (dircli::PrepareNewEntry), so that the calling thread, which applies what they left in the
// file's order, mostly only writes. The report is the one a single thread would write. The
// mapping thread knows only its own skips; where the importer's could change what it does (a
// name given twice), it asks the importer and waits for the answer. What the importer is done
// with is freed beside its work: applied records on the reading thread while it reads, and
// what comes after on the checking thread.
#include "tools/ktr/import_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dircli/client_config.h"
#include "dircli/names.h"
#include "dircli/store/bulk_load.h"
#include "dircli/value_codec.h"
#include "tools/ktr/bounded_queue.h"
#include "tools/ktr/client_context.h"
#include "tools/ktr/ldap_mapping.h"
#include "tools/ktr/ldif_reader.h"
#include "tools/ktr/options.h"
#include "tools/terminal_text.h"

namespace ktr {
namespace {

namespace fs = std::filesystem;
using dircli::EqualsNoCase;
using dircli::Lower;
using dircli::RefusedValue;
using dircli::RequestPart;
using dircli::RequestValue;
using dircli::Status;

constexpr std::string_view kKnown[] = {"tree", "config", "batch"};
constexpr size_t kDefaultBatch = 10000;

bool Fatal(const Status& st) {
  switch (st.code()) {
    case KR_ERR_STORE_FAILURE: case KR_ERR_STORE_BUSY: case KR_ERR_DISK_FULL:
    case KR_ERR_INSUFFICIENT_MEMORY: case KR_ERR_CONNECTION:
    case KR_ERR_NO_RIGHTS: case KR_ERR_ACCESS_DENIED: case KR_ERR_UNKNOWN_TREE: case KR_ERR_CONFIG:
      return true;
    default:
      return false;
  }
}

std::string Reason(const Status& st) {
  return st.detail().empty() ? std::string(KrResultText(st.code())) : st.detail();
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where values came from in the file (the attribute as written and the line), found by field
// and bytes, as the store names the values it refused: built once for an entry, so that many
// refused values cost one lookup each.
class ValueSources {
 public:
  using Source = std::pair<std::string, int>;

  void Add(std::string_view field, std::string_view bytes, Source source) {
    key_.assign(field).append(1, '\0').append(bytes);
    by_value_.try_emplace(key_, std::move(source));  // a value given again keeps its first place
  }
  // The source of a value; otherwise the field and fallback_line.
  Source Of(const std::string& field, std::string_view bytes, int fallback_line) {
    key_.assign(field).append(1, '\0').append(bytes);
    auto it = by_value_.find(key_);
    return it != by_value_.end() ? it->second : Source{field, fallback_line};
  }

 private:
  std::unordered_map<std::string, Source> by_value_;  // field, NUL, bytes
  std::string key_;                                    // scratch
};

// Where a value of a mapped entry came from: its attribute as written and its line.
struct ValueSource {
  uint32_t part = 0, value = 0;     // in MappedEntry::parts
  const std::string* attribute = nullptr;  // interned by the importer
  int line = 0;
};

// An entry record mapped to the store, kept while it waits for its parent.
struct MappedEntry {
  int line = 0;
  std::string ldap_dn;
  std::string key;
  std::string store_dn;
  size_t depth = 0;
  std::vector<RequestPart> parts;
  std::vector<ValueSource> sources;
  // The schema parts were mapped in, until they are checked ahead of the importer; then what
  // that gave (PrepareNewEntry), when it could be made.
  std::shared_ptr<const dircli::store::Schema> schema;
  dircli::PreparedEntry prepared;
  bool is_prepared = false;
  Status last;

  // Where its values came from; a value not of the file is given the entry's line (Of).
  ValueSources Sources() const {
    ValueSources found;
    for (const ValueSource& s : sources) {
      const RequestPart& p = parts[s.part];
      found.Add(p.field, p.values[s.value].bytes, {*s.attribute, s.line});
    }
    return found;
  }
};

// Hash and equality over strings and views, so that lookups by a view make no string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// The keys (LdapDnKey) of the entries a file holds, as the parts of the first pass found them,
// each on its own thread; one is looked up in every part.
struct FileKeys {
  std::vector<std::unordered_set<std::string>> parts;

  bool Holds(const std::string& key) const {
    return std::ranges::any_of(parts, [&](const auto& part) { return part.count(key) > 0; });
  }
  // The keys found; one that two parts found (the file names it twice) counts twice.
  size_t Count() const {
    size_t n = 0;
    for (const auto& part : parts) n += part.size();
    return n;
  }
};

// The match keys of one field's values in an entry, to find a value given twice. A few are
// compared in turn; past that they go into a hash set, so that n values cost n lookups.
class ValueKeys {
 public:
  // Whether key is new; it is kept.
  bool Insert(std::string key) {
    if (!many_.empty()) return many_.insert(std::move(key)).second;
    if (std::find(few_.begin(), few_.end(), key) != few_.end()) return false;
    few_.push_back(std::move(key));
    if (few_.size() == kFew) {
      many_.insert(std::make_move_iterator(few_.begin()), std::make_move_iterator(few_.end()));
      few_.clear();
    }
    return true;
  }
  // Keeps the room of the few; a set grown large is let go, its buckets with it.
  void Clear() {
    few_.clear();
    if (!many_.empty()) many_ = {};
  }

 private:
  static constexpr size_t kFew = 32;
  std::vector<std::string> few_;
  std::unordered_set<std::string> many_;
};

// What an attribute as written stands for in the schema of one batch.
struct AttributeUse {
  enum class Kind { kObjectClass, kPassword, kOtherOptions, kUnknown, kField };
  Kind kind = Kind::kUnknown;
  const std::string* written = nullptr;  // interned
  std::string_view base;                 // without options, inside *written
  const dircli::store::FieldTypeDef* field = nullptr;
  // Layouts met with, and whether each holds the field.
  std::vector<std::pair<const dircli::store::LayoutDef*, bool>> held_by;
};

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

// What the mapping of one record left for the importer, which applies it in the file's order.
struct MappedRecord {
  enum class Kind {
    kChange,    // a change record, which the importer maps and applies itself
    kUnnamed,   // an entry whose name cannot be read (reason)
    kSkipped,   // an entry that cannot be mapped (reason)
    kBeneath,   // an entry beneath one skipped so (above)
    kEntry,     // a mapped entry
    kAsk,       // no record: whether key was skipped before it (answer)
  };
  Kind kind = Kind::kChange;
  LdifRecord record;
  uint64_t bytes_read = 0;  // of the file, up to the end of the record
  std::string key;          // the entry's (LdapDnKey); kAsk: the key asked about
  std::string above;
  std::string reason;
  MappedEntry entry;
  // What the values of the entry came to, in the order found.
  std::vector<std::pair<int, std::string>> notes;
  std::vector<std::string> unknown;                             // attributes without a field
  std::vector<std::pair<std::string, std::string>> disallowed;  // name and layout, and the text
  size_t passwords = 0;
  std::promise<bool> answer;
};

// The importer's schema as the mapping thread sees it: a copy, replaced when the importer
// meets another generation.
class SchemaMailbox {
 public:
  void Post(const dircli::store::Schema& schema) {
    std::lock_guard lock(mutex_);
    if (schema_ && schema_->generation == schema.generation) return;
    schema_ = std::make_shared<const dircli::store::Schema>(schema);
    version_.fetch_add(1);
    posted_.notify_all();
  }
  // Wakes a Wait that would wait for ever.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    posted_.notify_all();
  }
  uint64_t version() const { return version_.load(); }
  // The latest schema, once there is one; null once closed without.
  std::shared_ptr<const dircli::store::Schema> Wait() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return schema_ || closed_; });
    return schema_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::shared_ptr<const dircli::store::Schema> schema_;
  std::atomic<uint64_t> version_{0};
  bool closed_ = false;
};

// Maps entry records to the tree on the reading thread, ahead of the importer: the name, the
// layout and the values, with every check that needs no store, in the schema of the mailbox.
// Its skips are those of entries that cannot be mapped; what the importer refuses when it
// places an entry comes later, in the file's order.
class Mapper {
 public:
  // Puts a question to the importer once it has applied every record mapped before.
  using Ask = std::function<bool(const std::string& key)>;

  explicit Mapper(SchemaMailbox& schemas) : schemas_(schemas) {}

  // Frees what the mapping of a whole stream gathered; Map is not called after it.
  void Release() {
    seen_ = {};
    skipped_ = {};
  }

  // Maps record into *out; false once the mailbox closed without a schema. A change record
  // moves to *out whole; of an entry record, whose values the mapping took, *out keeps what
  // the importer reports it by, and record its room for the next one.
  bool Map(LdifRecord& record, MappedRecord* out, const Ask& ask) {
    if (record.kind != LdifRecord::Kind::kEntry && record.kind != LdifRecord::Kind::kAdd) {
      out->record = std::exchange(record, LdifRecord());
      return true;
    }
    if (!schema_ || schemas_.version() != version_) {
      version_ = schemas_.version();
      schema_ = schemas_.Wait();
      if (!schema_) return false;
      attributes_.clear();
      classes_.clear();
    }
    MapEntry(record, out, ask);
    out->record.kind = record.kind;
    out->record.line = record.line;
    out->record.dn = record.dn;
    out->record.controls = record.controls;
    return true;
  }

 private:
  // The skipped entry a key lies beneath, as the mapping skipped it.
  const std::string* SkippedAbove(const std::string& key) {
    if (skipped_.empty()) return nullptr;
    for (std::string k = ParentKey(key); !k.empty(); k = ParentKey(k)) {
      if (auto it = skipped_.find(k); it != skipped_.end()) return &*it;
    }
    return nullptr;
  }

  // The importer keeps the first skip of a name only: when the name came before, it is asked
  // whether that one was skipped (when it was placed) before this one counts.
  void Skip(MappedRecord* out, bool seen_before, std::string reason, const Ask& ask) {
    out->kind = MappedRecord::Kind::kSkipped;
    out->reason = std::move(reason);
    if (!skipped_.count(out->key) && (!seen_before || !ask(out->key))) skipped_.insert(out->key);
  }

  void SkipValue(MappedRecord* out, int line, const std::string& attribute, const std::string& dn,
                 std::string_view shown, const std::string& why) {
    out->notes.emplace_back(line, "skipped value of " + attribute + (shown.empty() ? "" : " " + std::string(shown)) +
                                      " in " + dn + ": " + why);
  }

  std::string ValueText(const dircli::store::FieldTypeDef& f, std::string_view bytes) {
    if (f.syntax == KR_SYN_DIST_NAME) {
      std::string ldap, why;
      if (LdapDnOf(bytes, &ldap, &why)) return ldap;
    }
    return "";
  }

  // What an attribute as written stands for, resolved once per batch.
  AttributeUse& Attribute(const std::string& attribute) {
    auto it = attributes_.find(attribute);
    if (it != attributes_.end()) return it->second;
    const std::string* written = &*names_.insert(attribute).first;
    AttributeUse use;
    use.written = written;
    std::string_view base = std::string_view(*written).substr(0, written->find(';'));
    std::string_view options = base.size() < written->size() ? std::string_view(*written).substr(base.size() + 1) : "";
    use.base = base;
    if (EqualsNoCase(base, kObjectClassAttribute)) {
      use.kind = AttributeUse::Kind::kObjectClass;
    } else if (EqualsNoCase(base, kPasswordAttribute)) {
      use.kind = AttributeUse::Kind::kPassword;
    } else if (!options.empty() && !EqualsNoCase(options, "binary")) {
      // Options such as language tags would need fields of their own; only ";binary" is a
      // transfer detail.
      use.kind = AttributeUse::Kind::kOtherOptions;
    } else {
      const AttributeMapping* m = FindAttribute(base);
      use.field = m ? schema_->Field(m->field) : nullptr;
      use.kind = use.field ? AttributeUse::Kind::kField : AttributeUse::Kind::kUnknown;
    }
    return attributes_.emplace(attribute, std::move(use)).first->second;
  }

  bool HeldBy(AttributeUse& use, const dircli::store::LayoutDef* layout) {
    for (const auto& [l, held] : use.held_by) {
      if (l == layout) return held;
    }
    bool held = layout->Allows(use.field->id);
    use.held_by.emplace_back(layout, held);
    return held;
  }

  // The layout an objectClass value as written maps to, or null; once per batch.
  const dircli::store::LayoutDef* ClassLayout(const std::string& value) {
    auto it = classes_.find(value);
    if (it != classes_.end()) return it->second;
    const ClassMapping* c = FindClass(dircli::Trim(value));
    const dircli::store::LayoutDef* l = c && !c->layout.empty() ? schema_->Layout(c->layout) : nullptr;
    classes_.emplace(value, l);
    return l;
  }

  // The layout an entry takes: the most specific mapped class that its relative name can name.
  const dircli::store::LayoutDef* ChooseLayout(const LdifRecord& record, const std::string& naming_field,
                                               std::string* why) {
    const dircli::store::LayoutDef* best = nullptr;
    bool best_named = false;
    for (const LdifValue& v : record.values) {
      if (!EqualsNoCase(v.attribute, kObjectClassAttribute)) continue;
      const dircli::store::LayoutDef* l = ClassLayout(v.value);
      if (!l) continue;
      bool named = l->Names(Lower(naming_field));
      if (!best || (named && !best_named) ||
          (named == best_named && l->ancestry.size() > best->ancestry.size())) {
        best = l;
        best_named = named;
      }
    }
    if (!best) {
      *why = "none of its object classes maps to a layout";
      return nullptr;
    }
    if (!best_named) {
      *why = "the layout " + best->name + " is not named by " + naming_field;
      return nullptr;
    }
    return best;
  }

  void MapEntry(const LdifRecord& record, MappedRecord* out, const Ask& ask) {
    MappedEntry& entry = out->entry;
    entry.line = record.line;
    entry.ldap_dn = record.dn;
    std::string why;
    if (ParseLdapDn(record.dn, &rdns_, &why) && !rdns_.empty()) entry.key = LdapDnKey(rdns_);
    if (entry.key.empty()) {
      out->kind = MappedRecord::Kind::kUnnamed;
      out->reason = why.empty() ? "the empty name" : why;
      return;
    }
    out->key = entry.key;
    const bool seen_before = !seen_.insert(entry.key).second;
    // Beneath an entry whose name or classes could not be mapped nothing is looked at. Beneath
    // one refused when it was placed, the values are mapped and reported first, so the report
    // does not hang on whether that entry went in as it was read or at the end.
    if (const std::string* above = SkippedAbove(entry.key)) {
      out->kind = MappedRecord::Kind::kBeneath;
      out->above = *above;
      return;
    }
    if (!StoreDnOf(rdns_, &entry.store_dn, &why)) return Skip(out, seen_before, why, ask);
    // Store names have one part per LDAP relative name: a "." never stands in a store value.
    entry.depth = rdns_.size();
    std::string naming_field = entry.store_dn.substr(0, entry.store_dn.find('='));
    const dircli::store::LayoutDef* layout = ChooseLayout(record, naming_field, &why);
    if (!layout) return Skip(out, seen_before, why, ask);

    entry.parts.reserve(record.values.size() + 1);
    entry.sources.reserve(record.values.size());
    entry.parts.push_back({0, std::string(kObjectClassField), {{KR_SYN_CLASS_NAME, layout->name}}});
    // Per part: its field and the match keys of its values, for the checks below.
    part_fields_.assign(1, nullptr);
    part_keys_.resize(1);
    part_keys_[0].Clear();
    for (const LdifValue& v : record.values) {
      AttributeUse& use = Attribute(v.attribute);
      switch (use.kind) {
        case AttributeUse::Kind::kObjectClass:
          continue;
        case AttributeUse::Kind::kPassword:
          ++out->passwords;
          continue;
        case AttributeUse::Kind::kOtherOptions:
          out->unknown.push_back(v.attribute);
          continue;
        case AttributeUse::Kind::kUnknown:
          out->unknown.emplace_back(use.base);
          continue;
        case AttributeUse::Kind::kField:
          break;
      }
      const dircli::store::FieldTypeDef* f = use.field;
      if (!HeldBy(use, layout)) {
        out->disallowed.emplace_back(Lower(use.base) + "\n" + layout->name, std::string(use.base) + " in " + layout->name);
        continue;
      }
      if (v.url) {
        SkipValue(out, v.line, std::string(use.base), record.dn, "", "values are never read from a URL");
        continue;
      }
      std::string bytes;
      if (!StoreValueOf(f->syntax, v.value, &bytes, &why)) {
        SkipValue(out, v.line, std::string(v.attribute), record.dn,
                  f->syntax == KR_SYN_DIST_NAME ? std::string_view(v.value) : std::string_view(), why);
        continue;
      }
      size_t part = std::find(part_fields_.begin(), part_fields_.end(), f) - part_fields_.begin();
      if (part == part_fields_.size()) {
        entry.parts.push_back({0, f->name, {}});
        part_fields_.push_back(f);
        if (part_keys_.size() <= part) part_keys_.resize(part + 1);
        part_keys_[part].Clear();
      } else if (f->single_valued() && !entry.parts[part].values.empty()) {
        SkipValue(out, v.line, std::string(use.base), record.dn, v.value, f->name + " holds one value");
        continue;
      }
      if (!part_keys_[part].Insert(dircli::MatchKey(f->syntax, bytes))) {
        SkipValue(out, v.line, std::string(v.attribute), record.dn, ValueText(*f, bytes), "a value given twice");
        continue;
      }
      std::vector<RequestValue>& values = entry.parts[part].values;
      entry.sources.push_back({static_cast<uint32_t>(part), static_cast<uint32_t>(values.size()), use.written, v.line});
      values.push_back({f->syntax, std::move(bytes)});
    }
    out->kind = MappedRecord::Kind::kEntry;
    entry.schema = schema_;
  }

  SchemaMailbox& schemas_;
  std::shared_ptr<const dircli::store::Schema> schema_;
  uint64_t version_ = 0;
  std::unordered_set<std::string> names_;  // attributes as written, interned
  NameMap<AttributeUse> attributes_;       // of schema_
  NameMap<const dircli::store::LayoutDef*> classes_;
  std::vector<std::vector<LdapAva>> rdns_;  // scratch of MapEntry
  std::vector<const dircli::store::FieldTypeDef*> part_fields_;
  std::vector<ValueKeys> part_keys_;
  std::unordered_set<std::string> seen_;     // keys of the entries mapped so far
  std::unordered_set<std::string> skipped_;  // keys of the entries skipped here first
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

// A bar on the terminal, redrawn as the share of the file read grows by a percent.
class Progress {
 public:
  Progress(std::ostream& err, uint64_t total, bool shown) : err_(err), total_(total), shown_(shown) {}
  void Update(uint64_t done, size_t records) {
    if (!shown_ || total_ == 0) return;
    int percent = static_cast<int>(std::min<uint64_t>(100, done * 100 / total_));
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 40;
    int filled = percent * kWidth / 100;
    err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] " << percent << "% "
         << records << " records" << std::flush;
  }
  void Done() {
    if (shown_ && last_ >= 0) err_ << '\n';
  }

 private:
  std::ostream& err_;
  uint64_t total_;
  bool shown_;
  int last_ = -1;
};

// The keys of the entries a file holds (the first pass), read in a few parts at once. A part
// begins after an empty line, where every record ends, so it reads as the whole file would
// from there on.
FileKeys EntryKeysOf(const std::string& file, uint64_t size) {
  constexpr uint64_t kPartBytes = 1u << 20;
  constexpr uint64_t kMaxParts = 16;
  const uint64_t parts = std::clamp<uint64_t>(size / kPartBytes, 1, kMaxParts);
  std::vector<uint64_t> starts{0};
  {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    for (uint64_t k = 1; k < parts && in; ++k) {
      in.seekg(static_cast<std::streamoff>(size * k / parts));
      std::getline(in, line);  // the rest of the line the cut fell in
      while (std::getline(in, line) && !(line.empty() || line == "\r")) {
      }
      if (!in) break;
      const uint64_t at = static_cast<uint64_t>(in.tellg());
      if (at > starts.back() && at < size) starts.push_back(at);
    }
  }
  starts.push_back(size);
  auto scan = [&file](uint64_t begin, uint64_t end) {
    std::unordered_set<std::string> keys;
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(begin));
    std::string bytes(end - begin, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    std::istringstream part(std::move(bytes));
    ScanEntryNames(part, [&](const std::string& dn) {
      std::string key = LdapDnKey(dn);
      if (!key.empty()) keys.insert(std::move(key));
    });
    return keys;
  };
  std::vector<std::future<std::unordered_set<std::string>>> later;
  for (size_t i = 1; i + 1 < starts.size(); ++i) later.push_back(std::async(std::launch::async, scan, starts[i], starts[i + 1]));
  FileKeys keys;
  keys.parts.push_back(scan(starts[0], starts[1]));
  for (auto& part : later) keys.parts.push_back(part.get());
  return keys;
}

// Reads and maps the records of a stream on a thread of its own, and checks the adds they
// make on a second one (PrepareNewEntry), a few chunks ahead of the importer, which takes them
// in order with Next. The second thread frees what the importer hands back, until the stream
// goes.
class MappingStream {
 public:
  using Chunk = std::vector<MappedRecord>;

  explicit MappingStream(std::istream& in)
      : mapper_(schemas_), checker_([this] { CheckAdds(); }), reader_([this, &in] { Read(in); }) {}
  MappingStream(const MappingStream&) = delete;
  MappingStream& operator=(const MappingStream&) = delete;
  ~MappingStream() {
    Stop();
    {
      std::lock_guard lock(spent_mutex_);
      closing_ = true;
      spent_ready_.notify_one();
    }
    reader_.join();
    checker_.join();
  }

  SchemaMailbox& schemas() { return schemas_; }
  // The next chunk; nothing at the end of the stream or once a malformed line ended it
  // (error() then says which).
  std::optional<Chunk> Next() { return queue_.Pop(); }
  // Reads no further. Questions still queued go unanswered, which stops a mapping thread
  // waiting on one.
  void Stop() {
    queue_.Stop();
    mapped_.Stop();
    schemas_.Close();
  }
  // Read only once Next has returned nothing.
  const std::string& error() const { return error_; }
  // Hands back a chunk the importer is done with, to be freed on the reading thread, whose
  // allocator made most of it (freeing across threads costs the importer more), or once the
  // reading is over on the checking thread.
  void Recycle(Chunk chunk) {
    std::lock_guard lock(spent_mutex_);
    spent_.push_back(std::move(chunk));
    spent_ready_.notify_one();
  }
  // The same for a set of names the importer is done with: freeing many small strings takes
  // a while, which the checking thread spends beside the importer's last work.
  void Dispose(std::unordered_set<std::string> keys) {
    std::lock_guard lock(spent_mutex_);
    spent_keys_.push_back(std::move(keys));
    spent_ready_.notify_one();
  }

 private:
  static constexpr size_t kChunkRecords = 64, kChunksAhead = 256, kChunksToCheck = 16;
  struct Stopped {};

  void Read(std::istream& in) {
    Chunk chunk;
    auto flush = [&] {
      if (chunk.empty()) return;
      std::vector<Chunk> spent;
      {
        std::lock_guard lock(spent_mutex_);
        spent.swap(spent_);
      }
      spent.clear();
      if (!mapped_.Push(std::move(chunk))) throw Stopped{};
      chunk = Chunk();
    };
    // A question waits for every record mapped before it to be applied.
    Mapper::Ask ask = [&](const std::string& key) {
      MappedRecord question;
      question.kind = MappedRecord::Kind::kAsk;
      question.key = key;
      std::future<bool> answer = question.answer.get_future();
      chunk.push_back(std::move(question));
      flush();
      try {
        return answer.get();
      } catch (const std::future_error&) {
        throw Stopped{};  // the importer stopped before it came to the question
      }
    };
    try {
      LdifReader reader(in);
      LdifRecord record;
      while (reader.Next(&record)) {
        MappedRecord mapped;
        mapped.bytes_read = reader.bytes_read();
        if (!mapper_.Map(record, &mapped, ask)) throw Stopped{};
        chunk.push_back(std::move(mapped));
        if (chunk.size() == kChunkRecords) flush();
      }
      error_ = reader.error();
      flush();
    } catch (const Stopped&) {
    } catch (const std::exception& e) {
      error_ = std::string("cannot read on: ") + e.what();
    }
    mapped_.Close();
    mapper_.Release();
  }

  // The checks of the adds, in the schema each entry was mapped in. Questions pass on as they
  // are.
  void CheckAdds() {
    while (std::optional<Chunk> chunk = mapped_.Pop()) {
      for (MappedRecord& mapped : *chunk) {
        if (mapped.kind != MappedRecord::Kind::kEntry) continue;
        MappedEntry& entry = mapped.entry;
        auto rdn = dircli::ParseRdn(std::string_view(entry.store_dn).substr(0, entry.store_dn.find('.')));
        entry.is_prepared = rdn.ok() && dircli::PrepareNewEntry(*entry.schema, *rdn, entry.parts, true, &entry.prepared);
        entry.schema.reset();
      }
      if (!queue_.Push(std::move(*chunk))) {
        mapped_.Stop();  // the reading thread then ends at its next push
        break;
      }
    }
    queue_.Close();
    FreeSpentUntilClosed();
  }

  // Once the reading is done, what the importer hands back is freed here as it comes, until
  // the stream goes.
  void FreeSpentUntilClosed() {
    std::unique_lock lock(spent_mutex_);
    for (;;) {
      spent_ready_.wait(lock, [&] { return closing_ || !spent_.empty() || !spent_keys_.empty(); });
      const bool last = closing_;
      std::vector<Chunk> spent = std::exchange(spent_, {});
      std::vector<std::unordered_set<std::string>> keys = std::exchange(spent_keys_, {});
      lock.unlock();
      spent.clear();
      keys.clear();
      lock.lock();
      if (last && spent_.empty() && spent_keys_.empty()) return;
    }
  }

  SchemaMailbox schemas_;
  Mapper mapper_;
  BoundedQueue<Chunk> mapped_{kChunksToCheck};  // reading thread to checking thread
  BoundedQueue<Chunk> queue_{kChunksAhead};     // checking thread to importer
  std::mutex spent_mutex_;
  std::condition_variable spent_ready_;
  std::vector<Chunk> spent_;
  std::vector<std::unordered_set<std::string>> spent_keys_;
  bool closing_ = false;  // under spent_mutex_
  std::string error_;
  // last: they start once the rest is made
  std::thread checker_;
  std::thread reader_;
};

}  // namespace

const char kImportUsage[] =
    "usage: ktr import --tree NAME [--config PATH] [--batch N] FILE.ldif\n"
    "\n"
    "Loads the LDIF file into the tree NAME as its configured login, which must be a supervisor\n"
    "of the tree. LDAP names map to the tree's names (\"cn=Pat,ou=Unit,dc=example,dc=com\" to\n"
    "\"CN=Pat.OU=Unit.DC=example.DC=com\"), object classes to layouts and attributes to fields.\n"
    "An entry that exists keeps its values and gets those of the file it lacks; entries,\n"
    "attributes and values that cannot be mapped are skipped and reported; missing ancestors\n"
    "named by dc, o, ou, c or l are created. Change records (add, modify, delete, modrdn) are\n"
    "applied. userPassword values are never imported. Entries are committed in batches of N\n"
    "(default 10000). A malformed line (named by its number) or a failure stops the import,\n"
    "keeping what was committed before it; running it again brings in the rest.\n";

int RunImport(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  Options options;
  std::vector<std::string> files;
  std::string error;
  if (!ParseOptions(args, kKnown, &options, &files, 1, &error))
    return Fail(err, kExitUsage, error + " (see ktr import --help)");
  if (options.help) {
    out << kImportUsage;
    return kExitOk;
  }
  if (!options.Find("tree")) return Fail(err, kExitUsage, "missing --tree (see ktr import --help)");
  if (files.empty()) return Fail(err, kExitUsage, "missing the LDIF file (see ktr import --help)");
  size_t batch = kDefaultBatch;
  if (const std::string* b = options.Find("batch")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(b->c_str(), &end, 10);
    if (*end || n == 0 || n > 1000000 || b->front() == '-')
      return Fail(err, kExitUsage, "--batch must be a number from 1 to 1000000");
    batch = n;
  }
  if (const std::string* config = options.Find("config")) ::setenv("KTR_CLIENT_CONFIG", config->c_str(), 1);
  const std::string& tree = *options.Find("tree");
  dircli::ClientConfig config;
  if (!dircli::LoadClientConfig(dircli::ClientConfigPath(), &config, &error)) return Fail(err, kExitFailure, error);
  if (!config.FindTree(tree)) return Fail(err, kExitUsage, "tree '" + tree + "' is not configured");

  const std::string& file = files.front();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Fail(err, kExitUsage, "no LDIF file " + file);
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(err, kExitUsage, "cannot read " + file);
  const uint64_t size = fs::file_size(file, ec);

  // The first pass: which entries the file holds, so that an entry whose parent is missing
  // knows whether the parent is still to come. It runs beside the reading of the records;
  // only their placing waits for it.
  auto first_pass = std::async(std::launch::async, [&file, size] { return EntryKeysOf(file, size); });
  MappingStream records(in);

  auto load = dircli::store::BulkLoad::Open(tree);
  if (!load.ok()) return Fail(err, kExitFailure, "cannot load tree " + tree + ": " + Reason(load.status()));
  auto schema = (*load)->CurrentSchema();
  if (!schema.ok()) return Fail(err, kExitFailure, "cannot read the schema of " + tree + ": " + Reason(schema.status()));
  records.schemas().Post(**schema);
  FileKeys ahead = first_pass.get();
  if (Status st = (*load)->Expect(ahead.Count()); !st.ok()) {
    return Fail(err, kExitFailure, "cannot load tree " + tree + ": " + Reason(st));
  }

  Importer importer(**load, records.schemas(), std::move(ahead), tree, batch, out);
  Progress progress(err, size, ::isatty(STDERR_FILENO) == 1);
  bool applying = true;
  while (applying) {
    std::optional<MappingStream::Chunk> chunk = records.Next();
    if (!chunk) break;
    for (MappedRecord& mapped : *chunk) {
      if (mapped.kind == MappedRecord::Kind::kAsk) {
        mapped.answer.set_value(importer.SkippedBefore(mapped.key));
        continue;
      }
      importer.Count();
      applying = importer.Apply(mapped);
      progress.Update(mapped.bytes_read, importer.records());
      if (!applying) break;
    }
    // A chunk left half applied goes here, with any question in it unanswered: the mapping
    // thread waiting on one then stops.
    if (applying) records.Recycle(std::move(*chunk));
  }
  records.Stop();
  progress.Done();
  // What was read before a failure stays: it is placed and committed like a whole file.
  // The sets of names go to the reading thread to be freed beside the work still to do.
  for (auto& part : importer.TakeAhead().parts) records.Dispose(std::move(part));
  bool finished = importer.Finish([&](std::unordered_set<std::string> keys) { records.Dispose(std::move(keys)); });
  if (applying && !records.error().empty()) return Fail(err, kExitFailure, file + ": " + records.error());
  if (!finished) {
    return Fail(err, kExitFailure, file + ": " + importer.fatal_where() + ": " + Reason(importer.fatal()));
  }
  return kExitOk;
}

}  // namespace ktr
