// Field access of an entry: GetFieldValue, the field-name listing, SetFieldValue, Abort of the edit buffer, and OtherNames.
//
// These are the behaviour behind KrEntry's members of the same names; each
// takes the entry's edit buffer (and through it the entry's full name).
// Reads open a directory context on the entry's tree for the call and name
// the entry by its distinguished name. Edits stay in the buffer until Update
// writes them, except OtherNames, which is written to the directory at once.
//
// Errors: DispatchError (messages of the catalogue, bare HRESULTs).
// Threading: the host's thread, as the entry.
#pragma once

#include <string_view>

#include "automation/variant.h"
#include "directory/full_name.h"
#include "values/edit_buffer.h"

namespace riviz {

// The field's values read from the directory (dropping its unsaved edit):
// one value as itself, several (or any number when force_as_array is true)
// as a VT_ARRAY|VT_VARIANT. An empty field_name gives FieldNames() and looks
// at nothing else. default_value counts unless it is VT_ERROR (left out) or
// VT_NULL; an array there raises DISP_E_TYPEMISMATCH. It is returned (as a
// one-element array when forced) when the entry holds no value of the field;
// without it that case raises 603. force_as_array counts unless VT_ERROR or
// VT_NULL and is converted to VT_BOOL (a failed conversion is raised).
Variant GetFieldValue(EditBuffer& fields, std::string_view field_name, const VARIANT& default_value,
                      const VARIANT& force_as_array);

// The names of the entry's fields in the directory's order, as a
// VT_ARRAY|VT_VARIANT of VT_BSTR, without "CN", "Object Class", "Public Key"
// and "Back Link".
Variant FieldNames(const FullName& entry);

// Replaces the field's values in the edit buffer (Attribute::SetValues).
void SetFieldValue(EditBuffer& fields, std::string_view field_name, const VARIANT& value);

// Drops every unsaved field edit of the buffer (password changes are the
// entry's own and dropped there).
void AbortFieldEdits(EditBuffer& fields) noexcept;

// The "CN" values after the first, as a VT_ARRAY|VT_VARIANT; VT_EMPTY when
// the entry has fewer than two.
Variant GetOtherNames(EditBuffer& fields);

// Replaces the "CN" values after the first with names, in the directory at
// once: one modify request removes the present ones, a second adds the new.
// names: VT_ARRAY|VT_VARIANT of texts, VT_ARRAY|VT_BSTR, VT_BSTR, or
// VT_EMPTY / VT_NULL for none (VT_BYREF|VT_VARIANT is followed). Any other
// type, or an array element that is not a text, raises the framework's
// "Invalid property value" (0x800A017C), and a name holding a zero byte 831,
// before anything is sent.
void SetOtherNames(EditBuffer& fields, const VARIANT& names);

}  // namespace riviz
