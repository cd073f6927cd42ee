// Mapper: maps LDIF entry records to the tree ahead of the importer, with every check that needs no store.
//
// Belongs to the reading thread of MappingStream; it reaches the importer only through the
// schema mailbox and the questions it asks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dircli/admin.h"
#include "tools/ktr/ldif_reader.h"
#include "tools/ktr/mapped_record.h"
#include "tools/ktr/schema_mailbox.h"

namespace ktr {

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
  bool Insert(std::string key);
  // Keeps the room of the few; a set grown large is let go, its buckets with it.
  void Clear();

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
  const admin::FieldType* field = nullptr;
  // Layouts met with, and whether each holds the field.
  std::vector<std::pair<const admin::Layout*, bool>> held_by;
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
  void Release();

  // Maps record into *out; false once the mailbox closed without a schema. A change record
  // moves to *out whole; of an entry record, whose values the mapping took, *out keeps what
  // the importer reports it by, and record its room for the next one.
  bool Map(LdifRecord& record, MappedRecord* out, const Ask& ask);

 private:
  // The skipped entry a key lies beneath, as the mapping skipped it.
  const std::string* SkippedAbove(const std::string& key);
  // The importer keeps the first skip of a name only: when the name came before, it is asked
  // whether that one was skipped (when it was placed) before this one counts.
  void Skip(MappedRecord* out, bool seen_before, std::string reason, const Ask& ask);
  void SkipValue(MappedRecord* out, int line, const std::string& attribute, const std::string& dn,
                 std::string_view shown, const std::string& why);
  std::string ValueText(const admin::FieldType& f, std::string_view bytes);
  // What an attribute as written stands for, resolved once per batch.
  AttributeUse& Attribute(const std::string& attribute);
  bool HeldBy(AttributeUse& use, const admin::Layout* layout);
  // The layout an objectClass value as written maps to, or null; once per batch.
  const admin::Layout* ClassLayout(const std::string& value);
  // The layout an entry takes: the most specific mapped class that its relative name can name.
  const admin::Layout* ChooseLayout(const LdifRecord& record, const std::string& naming_field,
                                    std::string* why);
  // On an LDAP tree an entry keeps every class it has: its layout is the most specific
  // creatable one, *others the rest; a field any of them allows is held, and any of them may
  // name the entry.
  const admin::Layout* ChooseLdapLayouts(const LdifRecord& record, const std::string& naming_field,
                                         std::vector<const admin::Layout*>* others,
                                         std::string* why);
  void MapEntry(const LdifRecord& record, MappedRecord* out, const Ask& ask);

  SchemaMailbox& schemas_;
  admin::Schema schema_;
  uint64_t version_ = 0;
  std::unordered_set<std::string> names_;  // attributes as written, interned
  NameMap<AttributeUse> attributes_;       // of schema_
  NameMap<const admin::Layout*> classes_;
  std::vector<std::vector<ldap::LdapAva>> rdns_;  // scratch of MapEntry
  std::vector<const admin::FieldType*> part_fields_;
  std::vector<const admin::Layout*> other_layouts_;  // scratch of MapEntry
  std::vector<ValueKeys> part_keys_;
  std::unordered_set<std::string> seen_;     // keys of the entries mapped so far
  std::unordered_set<std::string> skipped_;  // keys of the entries skipped here first
};

}  // namespace ktr
