// Field values between their request/result form and their stored form.
//
// Used inside a Session on its thread. A distinguished name travels as text and is stored as
// the id of the entry it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dircli/session.h"

namespace dircli {

// The bytes a result carries for a stored value.
Result<std::string> WireValue(Session& session, const store::FieldTypeDef& field,
                              const store::StoredValue& value);

// The stored form of a value from a request; checks syntax and the upper limit.
Result<store::StoredValue> StoredValueOf(Session& session, const store::FieldTypeDef& field,
                                         uint32_t syntax, std::string_view bytes);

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

// Gives an entry the naming value of its new relative name and, with drop_old, takes the
// old one away (update_entry.cpp).
Status RenameNamingValues(Session& session, const store::EntryRow& entry, const Rdn& old_rdn,
                          const Rdn& new_rdn, bool drop_old);

}  // namespace dircli
