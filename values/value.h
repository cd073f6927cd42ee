// Value: one directory value record of a field, held in a block the value owns, and the base of the per-syntax conversions.
//
// The record starts at the block's first byte and every pointer it holds
// points into the same block, so the block is exactly what the client
// library writes (KrDSGetFieldValue, after ResetBuffer with the size
// KrDSComputeValueSize answered) and reads (KrDSPutFieldValue). Each subclass
// holds the record of its syntaxes (the Kr*Record layouts of kr_dircli.h) and
// converts it to and from automation values.
//
// Building a record: records and nodes come from Allocate, texts from
// AppendString; a pointer stored into the record goes through Link, which
// remembers where it lives so that a later Allocate that moves the block
// brings it along. An address the builder holds itself is stale after an
// Allocate: builders keep offsets (OffsetOf) and re-read addresses with At.
//
// Ownership: the value owns its block; its owner (the field's record) is
// borrowed and outlives it. GetVariant's result belongs to the caller.
// Errors: SetFromVariant throws DispatchError, as a message or as a bare
// HRESULT; the record is then not usable, and CreateValue drops the value.
// Threading: the host's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/object.h"
#include "automation/variant.h"
#include "values/kr_value_object.h"
#include "values/value_owner.h"

namespace riviz {

class Value {
 public:
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  virtual ~Value();

  // Builds the record from an automation value (a by-reference variant is
  // followed first).
  virtual void SetFromVariant(const VARIANT& value) = 0;
  // A new automation value made from the record; the record stays as it is.
  virtual Variant GetVariant() const = 0;

  std::uint32_t capacity() const noexcept { return capacity_; }
  std::uint32_t used() const noexcept { return used_; }
  // The block (the record's first byte); null while capacity is 0.
  void* buffer() noexcept { return block_.get(); }
  const void* buffer() const noexcept { return block_.get(); }

  const ValueOwner* owner() const noexcept { return owner_; }
  void set_owner(const ValueOwner* owner) noexcept { owner_ = owner; }

  // Frees the block and, when n is not 0, allocates exactly n zero bytes;
  // used becomes 0. Returns the block.
  void* ResetBuffer(std::uint32_t n);
  // Zeroes the whole block and sets used to 0; the capacity stays.
  void ClearBuffer() noexcept;
  // n bytes at the next pointer-aligned offset, or null for n = 0. When they
  // do not fit, the block grows by max(128, n) bytes (more when alignment
  // needs it) and moves; linked pointers are moved with it. Throws the
  // framework's out-of-memory error past 4 GiB.
  void* Allocate(std::uint32_t n);
  // A copy of text with its terminating zero, placed without alignment after
  // what was handed out; the same growth as Allocate. Returns the copy.
  char* AppendString(std::string_view text);
  // Makes the block exactly the text and its zero (ResetBuffer(length + 1)).
  void StoreString(std::string_view text);
  // Both raise 831 for a text holding a zero byte, at which the record's
  // copy would end, before the block changes.
  // A copy of bytes by Allocate; null for none.
  std::uint8_t* AppendBytes(std::span<const std::uint8_t> bytes);

 protected:
  Value() = default;

  // Stores target into the pointer at slot (both inside the block; target
  // may be null) and keeps the slot's offset for moves of the block.
  void Link(void* slot, const void* target);
  // Offset of an address inside the block.
  std::uint32_t OffsetOf(const void* p) const noexcept;
  template <class T>
  T* At(std::uint32_t offset) noexcept {
    return reinterpret_cast<T*>(block_.get() + offset);
  }
  // The record at the block's start; null when the block is too small for it
  // (an empty value).
  template <class R>
  const R* RecordAs() const noexcept {
    return capacity_ >= sizeof(R) ? reinterpret_cast<const R*>(block_.get()) : nullptr;
  }

  // p as a record when the whole record lies inside the block (a node a
  // record points at); null otherwise.
  template <class R>
  const R* RecordAt(const void* p) const noexcept {
    return Holds(p, sizeof(R)) ? static_cast<const R*>(p) : nullptr;
  }

  // Reading a record: the text or byte run a record field points at, cut at
  // the end of the block; empty for null or for an address outside the block.
  std::string_view TextAt(const char* p) const noexcept;
  std::span<const std::uint8_t> BytesAt(const std::uint8_t* p, std::uint32_t n) const noexcept;

  // Input rules shared by the subclasses. All raise 802 for VT_NULL.
  // A by-reference VARIANT (VT_BYREF|VT_VARIANT) stands for the one it points at.
  static const VARIANT& Deref(const VARIANT& value) noexcept;
  static void RefuseNull(const VARIANT& value);
  // value when it already has type vt, else converted by the automation
  // rules; a failed conversion is thrown as its bare HRESULT.
  static Variant ConvertedTo(const VARIANT& value, VARTYPE vt);
  // The text rules; RequireText also refuses an empty text with 802.
  static std::string TextOf(const VARIANT& value);
  static std::string RequireText(const VARIANT& value);
  // The object rules of the structured syntaxes: a VT_DISPATCH (also by
  // reference) must be this module's object of class T, else 803; VT_NULL
  // raises 802; any other value, when text is accepted, becomes a new T
  // whose Value is parsed from the value's text (its errors pass on), and
  // when it is not, raises DISP_E_TYPEMISMATCH bare.
  enum class TextInput { kParsed, kRefused };
  template <class T, TextInput kText = TextInput::kParsed>
  static Ref<T> ObjectOf(const VARIANT& value) {
    const VARIANT& v = Deref(value);
    if (v.vt == VT_DISPATCH || v.vt == (VT_BYREF | VT_DISPATCH)) {
      IDispatch* d = v.vt == VT_DISPATCH ? v.pdispVal : (v.ppdispVal ? *v.ppdispVal : nullptr);
      Ref<T> object = KrValueObject::FromDispatch<T>(d);
      if (!object) RaiseInvalidObject();
      return object;
    }
    RefuseNull(v);
    if constexpr (kText == TextInput::kRefused) {
      RaiseTypeMismatch();
    } else {
      Ref<T> object = T::Create();
      object->SetValue(TextOf(v));
      return object;
    }
  }

  // An object as the VT_DISPATCH result of GetVariant.
  template <class T>
  static Variant DispatchOf(const Ref<T>& object) {
    return Variant(static_cast<IDispatch*>(object.get()));
  }

  // The owner's tree name; empty without an owner.
  std::string_view Tree() const noexcept;
  // The distinguished name of a full-name text that must name an entry of
  // the owner's tree: 831 when it holds a zero byte, 821 when it has no
  // distinguished name, 822 when its tree is another (tree names compare
  // without regard to case).
  std::string DnInOwnTree(std::string_view full_name) const;
  // The full name of a distinguished name of the owner's tree.
  std::string FullNameInOwnTree(std::string_view dn) const;

 private:
  [[noreturn]] static void RaiseInvalidObject();
  [[noreturn]] static void RaiseTypeMismatch();
  bool Holds(const void* p, std::size_t n) const noexcept;
  // Makes room for n bytes at an offset aligned to align; returns the offset.
  std::uint32_t Reserve(std::uint32_t n, std::uint32_t align);

  std::uint32_t capacity_ = 0;
  std::uint32_t used_ = 0;
  std::unique_ptr<std::uint8_t[]> block_;
  const ValueOwner* owner_ = nullptr;
  std::vector<std::uint32_t> links_;  // offsets of pointers stored by Link
};

}  // namespace riviz
