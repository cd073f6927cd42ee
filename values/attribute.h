// Attribute: one field of an entry's edit buffer: its syntax and limits, its current Values, and whether it holds an unsaved edit.
//
// A record is made by the edit buffer (EditBuffer::GetAttribute) on the first
// use of a field name and lives as long as the entry. Its value list holds
// either the values last read from the directory (ReadValues, modified clear)
// or the values a host set (SetValues, modified set) until Update writes them
// (Update clears modified; the values stay) or Abort drops them. Reads always
// go to the directory and replace the list, so reading a field drops its
// unsaved edit.
//
// What Update reads: values() in directory (or set) order, each Value's
// block being the record KrDSPutFieldValue takes with syntax(); modified();
// multi_valued(); and ReadValuesInto, which gives the directory's present
// values in a separate list without touching the record (the old values a
// difference is computed against). A failed request may hand an edit back
// with set_modified(true). Stream fields also carry stream_exists and the
// temporary file that holds a loaded stream; ClearValues deletes that file.
//
// Ownership: the record owns its Values and its temporary file. The entry's
// full name is borrowed: the entry owns both it and the record (through its
// edit buffer), and an entry that is renamed keeps the same FullName object,
// so reads always name the entry as it is now.
// Errors: DispatchError (messages, bare HRESULTs). Threading: the host's
// thread, as the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"
#include "directory/dir_context.h"
#include "directory/full_name.h"
#include "platform/temp_file.h"
#include "values/value.h"
#include "values/value_owner.h"

namespace riviz {

// A list of values in directory order, as a record or Update holds them.
using ValueList = std::vector<std::unique_ptr<Value>>;

class Attribute final : public ValueOwner {
 public:
  // The syntax of a record until it is known.
  static constexpr std::int32_t kUnknownSyntax = -1;
  // Result buffers grow from 4096 bytes by doubling while the client answers
  // -649, up to this factor of 4096 (65536 bytes).
  static constexpr std::uint32_t kMaxGrowthFactor = 16;

  // entry: the owning entry's full name, borrowed (see above). name: the
  // field name as first asked for. max_size: the field type's upper limit, 0
  // for none.
  Attribute(const FullName& entry, std::string_view name, std::int32_t syntax, bool multi_valued,
            std::uint32_t max_size);
  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;
  ~Attribute() override;

  // ValueOwner.
  std::int32_t syntax() const override { return syntax_; }
  std::string_view field_name() const override { return name_; }
  std::string_view tree_name() const override { return entry_->Tree(); }

  const std::string& name() const noexcept { return name_; }
  const FullName& entry() const noexcept { return *entry_; }
  bool multi_valued() const noexcept { return multi_valued_; }
  std::uint32_t max_size() const noexcept { return max_size_; }
  std::span<const std::unique_ptr<Value>> values() const noexcept { return values_; }

  // Set by SetValues and by loading a stream field; cleared when the values
  // are dropped, re-read or written.
  bool modified() const noexcept { return modified_; }
  void set_modified(bool modified) noexcept { modified_ = modified; }

  // Stream fields: the field is known to exist on the entry.
  bool stream_exists() const noexcept { return stream_exists_; }
  void set_stream_exists(bool exists) noexcept { stream_exists_ = exists; }
  // Stream fields: the temporary file that holds a loaded stream; an empty
  // TempFile when there is none. Giving one deletes the one held before.
  TempFile& temp_file() noexcept { return temp_file_; }
  void set_temp_file(TempFile file) noexcept { temp_file_ = std::move(file); }

  // Destroys every value, deletes the temporary file, clears modified.
  void ClearValues() noexcept;
  // Drops the unsaved edit: clears modified, then ClearValues().
  void AbortEdit() noexcept;

  // A new empty Value of this field's syntax, owned by this record; 800 for
  // a syntax without a Value class.
  std::unique_ptr<Value> NewValue() const;
  // NewValue, then SetFromVariant (whose errors pass on, the value dropped).
  std::unique_ptr<Value> CreateValue(const VARIANT& value) const;

  // Replaces the list with the field's values on the entry, in directory
  // order, and learns the syntax from the directory. The result buffer grows
  // up to 65536 bytes while a value does not fit. Raises through the client
  // error mapping: 603 when the entry holds no value of the field.
  void ReadValues(const DirContext& context);
  // The same read, appended to list, with one 4096-byte result buffer per
  // round and no growth; the record's own list and flags stay as they are.
  void ReadValuesInto(const DirContext& context, ValueList& list) const;

  // The automation form of the values: the one value itself when
  // force_array is false and the list holds exactly one; otherwise a
  // one-dimensional VT_ARRAY|VT_VARIANT, lower bound 0, one element per value
  // in list order (empty for an empty list).
  Variant ToVariant(bool force_array) const;

  // Replaces the values with those of an automation value and sets modified:
  // VT_NULL gives no values (Update then empties the field); a
  // one-dimensional array gives one value per element (VT_VARIANT elements,
  // or elements of VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR,
  // VT_DISPATCH, VT_BOOL, VT_UNKNOWN, VT_UI1); anything else gives one value.
  // Errors: DISP_E_TYPEMISMATCH (bare) for an array of more than one
  // dimension, an upper bound below the lower bound, or another element
  // type; 830 for a value whose block is larger than max_size; the
  // conversion errors of the Value classes (802 for a Null element). After
  // a failure the record holds no values and modified is clear.
  void SetValues(const VARIANT& value);

 private:
  void Append(const VARIANT& element);
  // Steps 2 to 7 of a read: one or more rounds of KrDSReadEntry into result,
  // growing it while -649 answers when grow is set.
  void Read(const DirContext& context, ValueList& list, bool grow, std::int32_t* syntax) const;

  const FullName* entry_;
  ValueList values_;
  std::string name_;
  bool modified_ = false;
  bool stream_exists_ = false;
  std::int32_t syntax_;
  TempFile temp_file_;
  bool multi_valued_;
  std::uint32_t max_size_;
};

}  // namespace riviz
