// The enumerator base and the enumerator over a list of values.
#include "automation/enum_variant.h"

#include <algorithm>
#include <new>
#include <utility>

namespace riviz {

namespace {

// One per thread, as enumerators belong to their thread.
thread_local std::optional<DispatchError> last_enum_error;

}  // namespace

std::optional<DispatchError> TakeEnumError() { return std::exchange(last_enum_error, std::nullopt); }

template <class Fn>
HRESULT EnumVariantBase::Guard(Fn&& fn) noexcept {
  last_enum_error.reset();
  try {
    return fn();
  } catch (const DispatchError& e) {
    if (!e.bare()) last_enum_error = e;
    return ErrorResult(e);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT EnumVariantBase::Next(std::uint32_t count, VARIANT* items, std::uint32_t* fetched) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (fetched) *fetched = 0;
  if (count == 0) return S_OK;
  if (!items || (!fetched && count != 1)) return E_POINTER;
  // Declared outside the lambda so it still counts the written items when Fetch throws: a throw on
  // the third of five leaves 2, and those two are cleared below.
  std::uint32_t done = 0;
  HRESULT hr = Guard([&]() -> HRESULT {
    for (; done < count; ++done) {
      Variant item;
      if (!Fetch(&item)) return S_FALSE;
      items[done] = item.Detach();
    }
    return S_OK;
  });
  if (FAILED(hr)) {
    for (std::uint32_t i = 0; i < done; ++i) VariantClear(&items[i]);
    return hr;
  }
  if (fetched) *fetched = done;
  return hr;
}

HRESULT EnumVariantBase::Skip(std::uint32_t count) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return Guard([&]() -> HRESULT { return Advance(count) == count ? S_OK : S_FALSE; });
}

HRESULT EnumVariantBase::Reset() {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return Guard([&]() -> HRESULT {
    Restart();
    return S_OK;
  });
}

HRESULT EnumVariantBase::Clone(IEnumVARIANT** out) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guard([&]() -> HRESULT {
    Ref<IEnumVARIANT> copy = Copy();
    if (!copy) return E_NOTIMPL;
    *out = copy.Detach();
    return S_OK;
  });
}

std::uint32_t EnumVariantBase::Advance(std::uint32_t count) {
  std::uint32_t moved = 0;
  for (Variant dropped; moved < count && Fetch(&dropped); ++moved) dropped.Clear();
  return moved;
}

Ref<IEnumVARIANT> EnumVariantBase::Copy() { return nullptr; }

HRESULT EnumVariantBase::ErrorResult(const DispatchError& e) {
  return e.bare() ? e.code() : E_FAIL;
}

// The clamp reads items_.size(), not the moved-from parameter, so items_ must stay declared before
// position_: members initialise in declaration order.
VariantListEnum::VariantListEnum(std::vector<Variant> items, std::size_t position)
    : items_(std::move(items)), position_(std::min(position, items_.size())) {}

Ref<VariantListEnum> VariantListEnum::Of(std::span<const Variant> items) {
  std::vector<Variant> copies;
  copies.reserve(items.size());
  for (const Variant& v : items) copies.push_back(v.Copy());
  return MakeRef<VariantListEnum>(std::move(copies));
}

bool VariantListEnum::Fetch(Variant* item) {
  if (position_ >= items_.size()) return false;
  *item = items_[position_].Copy();
  // Moves only after the copy succeeded, so a Copy that throws leaves the same item next.
  ++position_;
  return true;
}

std::uint32_t VariantListEnum::Advance(std::uint32_t count) {
  // The subtraction cannot wrap because position_ never exceeds the size. With 5 items at position
  // 3, a count of 4 moves 2, and Skip answers S_FALSE.
  std::size_t moved = std::min<std::size_t>(count, items_.size() - position_);
  position_ += moved;
  return static_cast<std::uint32_t>(moved);
}

Ref<IEnumVARIANT> VariantListEnum::Copy() {
  std::vector<Variant> copies;
  copies.reserve(items_.size());
  for (const Variant& v : items_) copies.push_back(v.Copy());
  return MakeRef<VariantListEnum>(std::move(copies), position_);
}

}  // namespace riviz
