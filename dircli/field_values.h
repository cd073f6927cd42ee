// Field values between their request/result form and their stored form.
//
// Used inside a Session on its thread. A distinguished name travels as text and is stored as
// the id of the entry it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dircli/admin.h"
#include "dircli/session.h"

namespace dircli {

// The bytes a result carries for a stored value.
Result<std::string> WireValue(Session& session, const store::FieldTypeDef& field,
                              const store::StoredValue& value);

// The stored form of a value from a request; checks syntax and the upper limit.
Result<store::StoredValue> StoredValueOf(Session& session, const store::FieldTypeDef& field,
                                         uint32_t syntax, std::string_view bytes);
// The same for any syntax but a distinguished name, which needs the tree to name an entry.
Result<store::StoredValue> StoredValueWithoutTree(const store::FieldTypeDef& field, uint32_t syntax,
                                                  std::string_view bytes);

// Two stored values of a field are the same value when their keys are equal.
std::string StoredMatchKey(const store::FieldTypeDef& field, const store::StoredValue& value);

// A field's values as one entry holds them.
struct FieldValues {
  const store::FieldTypeDef* field = nullptr;
  std::vector<store::StoredValue> values;
};

// The entry's values grouped by field, in field order.
Result<std::vector<FieldValues>> EntryFields(Session& session, int64_t entry);

// The fields a read wants: all, or those a read request names that the entry holds.
Result<std::vector<FieldValues>> SelectFields(Session& session, int64_t entry, bool all,
                                              KrBufferHandle request);

// Appends fields to a result from (*field, *value) on, as far as the buffer holds whole
// values; counts the field items in *written. True when fields remain.
Result<bool> AppendFields(Session& session, Buffer& result, const std::vector<FieldValues>& fields,
                          bool with_values, int64_t* field, int64_t* value, uint32_t* written);

// One value of a request (its syntax and canonical bytes, value_codec.h), and one field name
// or change record with the values that follow it: the types tools hand the bulk loader.
using admin::RequestPart;
using admin::RequestValue;

// The parts of an add or modify request buffer of that operation (KR_OP_ADD_ENTRY or
// KR_OP_MODIFY_ENTRY), for every backend (update_entry.cpp).
Result<std::vector<RequestPart>> ParseRequest(KrBufferHandle handle, uint32_t operation);

// A value left out of an add or modify because it failed its own checks.
struct RefusedValue {
  std::string field;
  std::string bytes;
  Status why;
};

// The checks and writes of an add and a modify request inside the session's transaction, shared
// by KrDSAddEntry, KrDSModifyEntry and the bulk loader; the callers check rights and commit
// (update_entry.cpp). With refused null any failing value fails the whole request; otherwise a
// value that fails its own checks (syntax, upper limit, a distinguished name naming no entry)
// is listed there and left out, and the entry as a whole must still pass. With count_in_parent
// false the parent's child_count is left to the caller (store::Store::AddChildCount), which must
// raise it before the transaction commits; the bulk loader counts a whole batch at once.
// layout_taken, when given, learns the layout of the entry added.
Result<int64_t> AddCheckedEntry(Session& session, const store::EntryRow& parent, const Rdn& rdn,
                                const std::vector<RequestPart>& parts,
                                std::vector<RefusedValue>* refused, bool count_in_parent = true,
                                const store::LayoutDef** layout_taken = nullptr);
Status ModifyCheckedEntry(Session& session, const store::EntryRow& entry,
                          const std::vector<RequestPart>& parts,
                          std::vector<RefusedValue>* refused);

// A new entry's checked fields, made ahead of its add from a schema alone, on any thread: the
// layout its request names and the values AddCheckedEntry would write, field by field. Only the
// checks against the parent and the tree are left to the add.
struct PreparedEntry {
  int64_t generation = -1;  // of the schema it was made in; a session of another one ignores it
  int64_t layout = 0;
  bool refusing = false;                   // made for an add that lists refused values
  std::vector<store::StoredValue> values;  // grouped by field, in field order
  std::vector<RefusedValue> refused;
};

// Makes *out from the request of an add of rdn; false when the add cannot be made ahead: its
// checks failed (the add in its session then gives the failure) or need the tree (a
// distinguished-name value names an entry). refusing as the refused argument of the add.
bool PrepareNewEntry(const store::Schema& schema, const Rdn& rdn,
                     const std::vector<RequestPart>& parts, bool refusing, PreparedEntry* out);

// AddCheckedEntry for a request made ahead into prepared; the same result. A prepared entry of
// another schema generation, or made for the other kind of refusal, is ignored: the request
// goes through AddCheckedEntry.
Result<int64_t> AddPreparedEntry(Session& session, const store::EntryRow& parent, const Rdn& rdn,
                                 const std::vector<RequestPart>& parts,
                                 const PreparedEntry& prepared, std::vector<RefusedValue>* refused,
                                 bool count_in_parent = true,
                                 const store::LayoutDef** layout_taken = nullptr);

// Gives an entry the naming value of its new relative name and, with drop_old, takes the
// old one away (update_entry.cpp).
Status RenameNamingValues(Session& session, const store::EntryRow& entry, const Rdn& old_rdn,
                          const Rdn& new_rdn, bool drop_old);

}  // namespace dircli
