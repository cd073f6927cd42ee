// IEnumVARIANT, the enumerator behind _NewEnum, with a base for enumerators and one over a list of values.
//
// A collection's _NewEnum returns an IEnumVARIANT (as VT_UNKNOWN); hosts run
// for-each loops with Next. Ownership: items Next writes are the caller's to
// clear; Clone returns a new enumerator with one reference. Threading: an
// enumerator belongs to the thread that created it; its methods called from
// another thread return RPC_E_WRONG_THREAD.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "automation/dispatch_error.h"
#include "automation/object.h"
#include "automation/variant.h"

namespace riviz {

inline constexpr IID IID_IEnumVARIANT = {
    0xA4EC341D, 0xCAA9, 0x4400, {0x90, 0x50, 0x34, 0xD5, 0x96, 0xFC, 0xDE, 0xFB}};

class IEnumVARIANT : public IUnknown {
 public:
  // Writes up to count items (raw storage: overwritten, not cleared) and sets
  // *fetched, which may be null only when count is 1. S_OK when count items
  // were written, S_FALSE when the end came first; on an error nothing is
  // left written and *fetched is 0.
  virtual HRESULT Next(std::uint32_t count, VARIANT* items, std::uint32_t* fetched) = 0;
  // S_FALSE when fewer than count items remained.
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** out) = 0;
};

template <>
struct InterfaceTraits<IEnumVARIANT> {
  static constexpr const IID& iid = IID_IEnumVARIANT;
  using Parent = IUnknown;
};

// The checks and the exception barrier every enumerator needs; a class
// supplies Fetch and Restart (and Advance, Copy, ErrorResult when the
// defaults do not fit).
class EnumVariantBase : public Object<IEnumVARIANT> {
 public:
  HRESULT Next(std::uint32_t count, VARIANT* items, std::uint32_t* fetched) final;
  HRESULT Skip(std::uint32_t count) final;
  HRESULT Reset() final;
  HRESULT Clone(IEnumVARIANT** out) final;

 protected:
  EnumVariantBase() = default;
  ~EnumVariantBase() override = default;

  // The next item: true with *item set, false at the end. May throw DispatchError.
  virtual bool Fetch(Variant* item) = 0;
  // Moves past up to count items and says how many there were. The default
  // fetches them and drops them.
  virtual std::uint32_t Advance(std::uint32_t count);
  virtual void Restart() = 0;
  // A new enumerator at the same position, or null when the class cannot
  // copy itself (Clone then returns E_NOTIMPL).
  virtual Ref<IEnumVARIANT> Copy();
  // What Next, Skip and Reset return when the class throws e: its code when
  // bare, else E_FAIL (an enumerator has no EXCEPINFO to carry more).
  virtual HRESULT ErrorResult(const DispatchError& e);

 private:
  template <class Fn>
  HRESULT Guard(Fn&& fn) noexcept;
};

// The dispatch exception the last failing Next, Skip or Reset of an enumerator on this thread
// was raised with, and clears it; none when that call failed with a bare HRESULT or did not
// fail. IEnumVARIANT has no EXCEPINFO: a host asks right after the failing call, as it would
// ask a platform's error information, to show the message behind the HRESULT.
std::optional<DispatchError> TakeEnumError();

// An enumerator over a list of values taken when it is made.
class VariantListEnum final : public EnumVariantBase {
 public:
  // Throws std::bad_alloc.
  explicit VariantListEnum(std::vector<Variant> items, std::size_t position = 0);
  // Copies the values (deep copies: BSTRs duplicated, interfaces AddRef'd).
  static Ref<VariantListEnum> Of(std::span<const Variant> items);

 private:
  ~VariantListEnum() override = default;
  bool Fetch(Variant* item) override;
  std::uint32_t Advance(std::uint32_t count) override;
  void Restart() override { position_ = 0; }
  Ref<IEnumVARIANT> Copy() override;

  std::vector<Variant> items_;
  std::size_t position_;
};

}  // namespace riviz
