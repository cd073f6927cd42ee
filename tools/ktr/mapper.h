// Mapper: maps LDIF entry records to the tree ahead of the importer, with every check that needs no store.
//
// Belongs to the reading thread of MappingStream; it reaches the importer only through the
// schema mailbox and the questions it asks.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dircli/names.h"
#include "dircli/store/bulk_load.h"
#include "dircli/value_codec.h"
#include "tools/ktr/ldap_mapping.h"
#include "tools/ktr/ldif_reader.h"
#include "tools/ktr/mapped_record.h"
#include "tools/ktr/schema_mailbox.h"

namespace ktr {

using dircli::EqualsNoCase;
using dircli::Lower;
using dircli::RefusedValue;
using dircli::RequestPart;
using dircli::RequestValue;
using dircli::Status;

// Hash and equality over strings and views, so that lookups by a view make no string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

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

}  // namespace ktr
