// Mapping LDIF entry records to the tree on the reading thread: names, layouts and values, with the checks that need no store.
#include "tools/ktr/mapper.h"

#include <algorithm>
#include <iterator>

#include "dircli/include/ascii_text.h"
#include "tools/ktr/tree_names.h"

namespace ktr {

// Turns entry and add records into store parts: the name is keyed and checked against skipped
// ancestors, a layout is chosen from the object classes, then the values are converted and checked
// one by one. Map is the way in, MapEntry does the work, and results or reasons land in the
// MappedRecord. Attribute and class lookups are cached for one schema version, while seen and
// skipped names last across records, so an entry is passed over only when its skipped ancestor was
// mapped before it.
bool ValueKeys::Insert(std::string key) {
  if (!many_.empty()) return many_.insert(std::move(key)).second;
  if (std::find(few_.begin(), few_.end(), key) != few_.end()) return false;
  few_.push_back(std::move(key));
  // At kFew keys the linear search gives way to the set. From then on many_ is not empty, which is
  // what sends later calls there.
  if (few_.size() == kFew) {
    many_.insert(std::make_move_iterator(few_.begin()), std::make_move_iterator(few_.end()));
    few_.clear();
  }
  return true;
}

// Insert chooses its container by whether many_ is empty, so both must be emptied for the next
// part to start in few_ again.
void ValueKeys::Clear() {
  few_.clear();
  if (!many_.empty()) many_ = {};
}

// After this, Map would take every name as new and find no skipped ancestor; the schema caches
// stay.
void Mapper::Release() {
  seen_ = {};
  skipped_ = {};
}

// False means only that no schema could be had; an entry that cannot be mapped still gives true,
// with the reason in out. A change record is moved out whole and keeps the kind out came with, so
// out must arrive with its default, kChange.
bool Mapper::Map(LdifRecord& record, MappedRecord* out, const Ask& ask) {
  if (record.kind != LdifRecord::Kind::kEntry && record.kind != LdifRecord::Kind::kAdd) {
    out->record = std::exchange(record, LdifRecord());
    return true;
  }
  if (!schema_ || schemas_.version() != version_) {
    // The version is read before the schema: if it moves on in between, the stored number is
    // already behind and the next record fetches again. The other order could keep an old schema
    // under a new number.
    version_ = schemas_.version();
    schema_ = schemas_.Wait();
    if (!schema_) return false;
    // Both caches hold pointers found through the previous schema, so they must not outlive it.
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

// Climbs from the parent upwards and gives the nearest skipped ancestor; key itself is not tested.
// The result points into skipped_, so MapEntry copies the text.
const std::string* Mapper::SkippedAbove(const std::string& key) {
  if (skipped_.empty()) return nullptr;
  for (std::string k = ldap::ParentKey(key); !k.empty(); k = ldap::ParentKey(k)) {
    if (auto it = skipped_.find(k); it != skipped_.end()) return &*it;
  }
  return nullptr;
}

void Mapper::Skip(MappedRecord* out, bool seen_before, std::string reason, const Ask& ask) {
  out->kind = MappedRecord::Kind::kSkipped;
  out->reason = std::move(reason);
  // The tests run in this order so that ask is called only for a repeated name not yet in
  // skipped_. A true answer keeps the name out, and entries beneath it are then not passed over on
  // its account.
  if (!skipped_.count(out->key) && (!seen_before || !ask(out->key))) skipped_.insert(out->key);
}

// Drops one value, not the entry. Without shown text a note reads "skipped value of mail in cn=A:
// a value given twice".
void Mapper::SkipValue(MappedRecord* out, int line, const std::string& attribute,
                       const std::string& dn, std::string_view shown, const std::string& why) {
  out->notes.emplace_back(line, "skipped value of " + attribute +
                                    (shown.empty() ? "" : " " + std::string(shown)) + " in " + dn +
                                    ": " + why);
}

// Only distinguished names are turned back into text; another syntax or a failed conversion gives
// "", which SkipValue leaves out of the note.
std::string Mapper::ValueText(const admin::FieldType& f, std::string_view bytes) {
  if (f.syntax == KR_SYN_DIST_NAME) {
    std::string ldap_dn, why;
    if (LdapDnOfTree(schema_.ldap_base(), bytes, &ldap_dn, &why)) return ldap_dn;
  }
  return "";
}

AttributeUse& Mapper::Attribute(const std::string& attribute) {
  auto it = attributes_.find(attribute);
  if (it != attributes_.end()) return it->second;
  // written points into names_, which a schema change does not clear, because the sources of
  // entries already mapped still hold these pointers.
  const std::string* written = &*names_.insert(attribute).first;
  AttributeUse use;
  use.written = written;
  // "cn;lang-de" splits into base "cn" and options "lang-de". Without a ";" find gives npos, so
  // base is the whole name and options stay empty.
  std::string_view base = std::string_view(*written).substr(0, written->find(';'));
  std::string_view options =
      base.size() < written->size() ? std::string_view(*written).substr(base.size() + 1) : "";
  use.base = base;
  // Object class and password are tested before the options, so a password attribute with a
  // language tag still counts as a password.
  if (ascii::EqualsNoCase(base, ldap::kObjectClassAttribute)) {
    use.kind = AttributeUse::Kind::kObjectClass;
  } else if (ascii::EqualsNoCase(base, ldap::kPasswordAttribute)) {
    use.kind = AttributeUse::Kind::kPassword;
  } else if (!options.empty() && !ascii::EqualsNoCase(options, "binary")) {
    // Options such as language tags would need fields of their own; only ";binary" is a
    // transfer detail.
    use.kind = AttributeUse::Kind::kOtherOptions;
  } else {
    use.field = FieldOfAttribute(schema_, base);
    use.kind = use.field ? AttributeUse::Kind::kField : AttributeUse::Kind::kUnknown;
  }
  return attributes_.emplace(attribute, std::move(use)).first->second;
}

// Remembers the answer per layout, compared by address. use.field must be set, which holds for
// kField only.
bool Mapper::HeldBy(AttributeUse& use, const admin::Layout* layout) {
  for (const auto& [l, held] : use.held_by) {
    if (l == layout) return held;
  }
  bool held = layout->Allows(*use.field);
  use.held_by.emplace_back(layout, held);
  return held;
}

// A null result is cached too, so a class without a layout is looked up once per schema.
const admin::Layout* Mapper::ClassLayout(const std::string& value) {
  auto it = classes_.find(value);
  if (it != classes_.end()) return it->second;
  const admin::Layout* l = LayoutOfClass(schema_, value);
  classes_.emplace(value, l);
  return l;
}

const admin::Layout* Mapper::ChooseLayout(const LdifRecord& record, const std::string& naming_field,
                                          std::string* why) {
  const admin::Layout* best = nullptr;
  bool best_named = false;
  for (const LdifValue& v : record.values) {
    if (!ascii::EqualsNoCase(v.attribute, ldap::kObjectClassAttribute)) continue;
    const admin::Layout* l = ClassLayout(v.value);
    if (!l) continue;
    bool named = l->NamedBy(ascii::Lowered(naming_field));
    // Being named by the naming field outranks depth; between equals the deeper wins and a tie
    // keeps the first. An unnamed layout of depth 3 loses to a named one of depth 2, and a later
    // unnamed one of depth 4 does not win it back.
    if (!best || (named && !best_named) || (named == best_named && l->depth > best->depth)) {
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

// Unlike ChooseLayout, keeps every mapped class: the deepest creatable layout is returned and the
// rest go to others. The naming field may belong to any of them, not just the returned one.
const admin::Layout* Mapper::ChooseLdapLayouts(const LdifRecord& record,
                                               const std::string& naming_field,
                                               std::vector<const admin::Layout*>* others,
                                               std::string* why) {
  others->clear();
  const admin::Layout* best = nullptr;
  bool named = false;
  const std::string lowered = ascii::Lowered(naming_field);
  for (const LdifValue& v : record.values) {
    if (!ascii::EqualsNoCase(v.attribute, ldap::kObjectClassAttribute)) continue;
    const admin::Layout* l = ClassLayout(v.value);
    if (!l || l == best || std::find(others->begin(), others->end(), l) != others->end()) continue;
    named = named || l->NamedBy(lowered);
    // After the swap l holds the former best, null the first time. With creatable depths 1 and
    // then 3, the first pushes nothing and the second pushes the layout of depth 1.
    if (l->creatable && (!best || l->depth > best->depth)) std::swap(best, l);
    if (l) others->push_back(l);
  }
  if (!best) {
    *why = "none of its object classes maps to a layout that makes entries";
    return nullptr;
  }
  if (!named) {
    *why = "the layout " + best->name + " is not named by " + naming_field;
    return nullptr;
  }
  return best;
}

void Mapper::MapEntry(const LdifRecord& record, MappedRecord* out, const Ask& ask) {
  MappedEntry& entry = out->entry;
  entry.line = record.line;
  entry.ldap_dn = record.dn;
  std::string why;
  if (ldap::ParseLdapDn(record.dn, &rdns_, &why) && !rdns_.empty())
    entry.key = ldap::LdapDnKey(rdns_);
  // The key is empty when parsing fails and also when the name has no parts; the latter may leave
  // no reason, hence the fixed text.
  if (entry.key.empty()) {
    out->kind = MappedRecord::Kind::kUnnamed;
    out->reason = why.empty() ? "the empty name" : why;
    return;
  }
  out->key = entry.key;
  // Recorded before the returns below, so a later record of the same name counts as repeated even
  // if this one is skipped.
  const bool seen_before = !seen_.insert(entry.key).second;
  // Beneath an entry whose name or classes could not be mapped nothing is looked at. Beneath
  // one refused when it was placed, the values are mapped and reported first, so the report
  // does not hang on whether that entry went in as it was read or at the end.
  if (const std::string* above = SkippedAbove(entry.key)) {
    out->kind = MappedRecord::Kind::kBeneath;
    out->above = *above;
    return;
  }
  const std::string_view tree_base = schema_.ldap_base();
  if (tree_base.empty() ? !ldap::StoreDnOf(rdns_, &entry.store_dn, &why)
                        : !ldap::StoreDnUnder(record.dn, tree_base, &entry.store_dn, &why))
    return Skip(out, seen_before, why, ask);
  // Store names have one part per LDAP relative name: a "." never stands in a store value.
  entry.depth = rdns_.size();
  // An LDAP tree's base entry is its root, named by its LDAP name's type.
  std::string naming_field = entry.store_dn == "[Root]"
                                 ? std::string(ldap::FieldNameOf(rdns_.front().front().type))
                                 : entry.store_dn.substr(0, entry.store_dn.find('='));
  const ValueBase value_base(tree_base);
  other_layouts_.clear();
  const admin::Layout* layout = tree_base.empty()
                                    ? ChooseLayout(record, naming_field, &why)
                                    : ChooseLdapLayouts(record, naming_field, &other_layouts_, &why);
  if (!layout) return Skip(out, seen_before, why, ask);

  entry.parts.reserve(record.values.size() + 1);
  entry.sources.reserve(record.values.size());
  entry.parts.push_back(
      {0, std::string(ldap::kObjectClassField), {{KR_SYN_CLASS_NAME, layout->name}}});
  for (const admin::Layout* other : other_layouts_)
    entry.parts.front().values.push_back({KR_SYN_CLASS_NAME, other->name});
  // Per part: its field and the match keys of its values, for the checks below.
  part_fields_.assign(1, nullptr);
  // The null field in slot 0 stands for the class part and keeps part_fields_, part_keys_ and
  // entry.parts on one index. A kField attribute has a field, so no file value falls into slot 0.
  part_keys_.resize(1);
  part_keys_[0].Clear();
  for (const LdifValue& v : record.values) {
    AttributeUse& use = Attribute(v.attribute);
    switch (use.kind) {
      case AttributeUse::Kind::kObjectClass: continue;
      case AttributeUse::Kind::kPassword: ++out->passwords; continue;
      case AttributeUse::Kind::kOtherOptions: out->unknown.push_back(v.attribute); continue;
      case AttributeUse::Kind::kUnknown: out->unknown.emplace_back(use.base); continue;
      case AttributeUse::Kind::kField: break;
    }
    const admin::FieldType* f = use.field;
    if (!HeldBy(use, layout) &&
        std::none_of(other_layouts_.begin(), other_layouts_.end(),
                     [&](const admin::Layout* other) { return HeldBy(use, other); })) {
      // The lowered name makes spellings share a key: "Fax" in layout User gives "fax", a newline
      // and "User", with the text "Fax in User".
      out->disallowed.emplace_back(ascii::Lowered(use.base) + "\n" + layout->name,
                                   std::string(use.base) + " in " + layout->name);
      continue;
    }
    if (v.url) {
      SkipValue(out, v.line, std::string(use.base), record.dn, "",
                "values are never read from a URL");
      continue;
    }
    std::string bytes;
    if (!ldap::StoreValueOf(f->syntax, v.value, admin::EncodeRecordOrWhy, &bytes, &why,
                            value_base.get())) {
      SkipValue(out, v.line, std::string(v.attribute), record.dn,
                f->syntax == KR_SYN_DIST_NAME ? std::string_view(v.value) : std::string_view(),
                why);
      continue;
    }
    // An index equal to the size means a field not met yet, and a part is added there. Failed
    // conversions never get this far, so a bad first value does not use up the place of a
    // single-valued field.
    size_t part = std::find(part_fields_.begin(), part_fields_.end(), f) - part_fields_.begin();
    if (part == part_fields_.size()) {
      entry.parts.push_back({0, f->name, {}});
      part_fields_.push_back(f);
      if (part_keys_.size() <= part) part_keys_.resize(part + 1);
      part_keys_[part].Clear();
    } else if (f->single_valued && !entry.parts[part].values.empty()) {
      SkipValue(out, v.line, std::string(use.base), record.dn, v.value,
                f->name + " holds one value");
      continue;
    }
    // Values are compared by their match key for the syntax, not by raw bytes.
    if (!part_keys_[part].Insert(admin::MatchKey(f->syntax, bytes))) {
      SkipValue(out, v.line, std::string(v.attribute), record.dn, ValueText(*f, bytes),
                "a value given twice");
      continue;
    }
    std::vector<admin::RequestValue>& values = entry.parts[part].values;
    // Recorded before the value is pushed, so values.size() is the index it will get: 2 for the
    // third value. MappedEntry::Sources relies on this pairing.
    entry.sources.push_back(
        {static_cast<uint32_t>(part), static_cast<uint32_t>(values.size()), use.written, v.line});
    values.push_back({f->syntax, std::move(bytes)});
  }
  out->kind = MappedRecord::Kind::kEntry;
  // The entry carries the schema it was mapped in, since the mapper may move to a newer one while
  // it waits.
  entry.schema = schema_;
}

}  // namespace ktr
