// MappedRecord: what the mapping of one LDIF record leaves for the importer, with the mapped entry and where its values came from.
//
// Made on the mapping thread, completed on the checking thread and applied on the importer's;
// each record is used by one of them at a time, handed on through the queues of MappingStream.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dircli/admin.h"
#include "tools/ktr/ldif_reader.h"

namespace ktr {

// The client's calls for tools (dircli/admin.h) and its LDAP mapping, as the import's files
// name them.
namespace admin = dircli::admin;
namespace ldap = dircli::ldap;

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
  std::string key_;                                   // scratch
};

// Where a value of a mapped entry came from: its attribute as written and its line.
struct ValueSource {
  uint32_t part = 0, value = 0;            // in MappedEntry::parts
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
  std::vector<admin::RequestPart> parts;
  std::vector<ValueSource> sources;
  // The schema parts were mapped in, until they are checked ahead of the importer; then what
  // that gave (Schema::PrepareNewEntry), when it could be made.
  admin::Schema schema;
  admin::PreparedEntry prepared;
  bool is_prepared = false;
  admin::Outcome last;

  // Where its values came from; a value not of the file is given the entry's line (Of).
  ValueSources Sources() const {
    ValueSources found;
    for (const ValueSource& s : sources) {
      const admin::RequestPart& p = parts[s.part];
      found.Add(p.field, p.values[s.value].bytes, {*s.attribute, s.line});
    }
    return found;
  }
};

// What the mapping of one record left for the importer, which applies it in the file's order.
struct MappedRecord {
  enum class Kind {
    kChange,   // a change record, which the importer maps and applies itself
    kUnnamed,  // an entry whose name cannot be read (reason)
    kSkipped,  // an entry that cannot be mapped (reason)
    kBeneath,  // an entry beneath one skipped so (above)
    kEntry,    // a mapped entry
    kAsk,      // no record: whether key was skipped before it (answer)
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

}  // namespace ktr
