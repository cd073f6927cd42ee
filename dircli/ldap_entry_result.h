// LDAP entries in the client's results: the entry information record, fields with their values in the client's canonical form, and whole entries of searches.
//
// Pure functions over a schema map and decoded entries; used on the context's thread by the
// reads, listings and searches of LDAP trees (ldap_read.cpp, ldap_list.cpp, ldap_search.cpp).
// Values go through the one LDAP mapping's conversion per syntax (ldap/ldap_mapping.h), names
// through the tree's base as ldap_names.h maps them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dircli/buffer.h"
#include "dircli/entry_result.h"
#include "dircli/ldap/ldap_search.h"
#include "dircli/ldap_schema_map.h"

namespace dircli {

// The operational attributes an information record is made of, besides objectClass.
inline constexpr std::string_view kHasSubordinates = "hasSubordinates";
inline constexpr std::string_view kNumSubordinates = "numSubordinates";
inline constexpr std::string_view kModifyTimestamp = "modifyTimestamp";

// Adds to attributes what InfoOfEntry reads (objectClass and the three above).
void AddInfoAttributes(std::vector<std::string>* attributes);

// The information record of an entry read with AddInfoAttributes: its base layout by
// LayoutOfClasses ("Unknown" when the map knows none of its classes), container from that
// layout, alias from the class "alias", partition root for the tree's root (is_root), the
// modification time, and as subordinate count numSubordinates where the server keeps it, else
// hasSubordinates as 1 or 0 (an exact count costs a search of the children).
KrEntryInfo InfoOfEntry(const LdapSchemaMap& map, const ldap::LdapEntry& entry, bool is_root);

// Whether an entry's classes make it an alias.
bool IsAliasEntry(const ldap::LdapEntry& entry);

// The client's canonical bytes (value_codec.h) of one LDAP value of a field of this syntax;
// false when the value has no client form. Names go through the tree's base.
bool ClientValueOf(uint32_t syntax, std::string_view ldap_value, std::string_view base,
                   std::string* bytes);

// One field of a result, its values in the client's canonical bytes.
struct ResultField {
  std::string name;
  uint32_t syntax = 0;
  size_t order = 0;  // the field type's place in the map, for results of every field
  std::vector<std::string> values;
  // Why a value the server holds has no client form (empty when every value has one).
  std::string unreadable;
};

// The LDAP attributes to ask for the fields of choice: every user attribute ("*") for all,
// else those of the named fields the map knows; "1.1" (none) when that leaves nothing.
std::vector<std::string> AttributesFor(const LdapSchemaMap& map, const FieldChoice& choice);

// The fields of entry that choice asks for: all of them in the map's field order, or the named
// ones in the order named, each once; attributes with options other than ";binary" are no
// fields. objectClass is "Object Class", its values the layouts of the classes. A field holding
// a value without a client form (a name outside the tree, a Boolean neither TRUE nor FALSE) is
// refused with KR_ERR_SYNTAX_VIOLATION rather than shown without it: an edit of the field as
// read would drop that value on the server.
Result<std::vector<ResultField>> ResultFieldsOf(const LdapSchemaMap& map,
                                                const ldap::LdapEntry& entry,
                                                const FieldChoice& choice, std::string_view base);

// Appends fields from (*field, *value) on, as far as the buffer holds whole values; counts the
// field items in *written. True when fields remain. The same parts as the store's reads give.
bool AppendResultFields(Buffer& out, const std::vector<ResultField>& fields, bool with_values,
                        int64_t* field, int64_t* value, uint32_t* written);

// Appends a search's entry whole (name, information, its fields); false, with out unchanged,
// when it does not fit.
bool AppendResultEntry(Buffer& out, std::string_view dn, const KrEntryInfo& info,
                       const std::vector<ResultField>& fields, bool with_values);

}  // namespace dircli
