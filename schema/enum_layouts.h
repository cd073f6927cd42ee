// CEnumLayouts: the IEnumVARIANT behind KrLayouts._NewEnum, over a layout list of its own.
//
// The enumerator loads its list and takes its count when it is made; Next
// yields the layout at each position from 0 as VT_DISPATCH and returns
// S_FALSE when fewer than asked remain. Skip moves the position; Reset goes
// back to 0 and reads the list again; Clone is not supported (E_NOTIMPL).
// Failures of the directory return E_OUTOFMEMORY, as the other collections'
// enumerators do.
// Ownership: the enumerator holds its list. Threading: the host's thread.
#pragma once

#include <cstdint>

#include "automation/enum_variant.h"
#include "automation/object.h"
#include "schema/kr_layouts.h"

namespace riviz {

class CEnumLayouts final : public EnumVariantBase {
 public:
  // list: a list of its own, stale or loaded. Throws DispatchError when the
  // list cannot be read.
  explicit CEnumLayouts(Ref<KrLayouts> list);

 private:
  ~CEnumLayouts() override;

  bool Fetch(Variant* item) override;
  std::uint32_t Advance(std::uint32_t count) override;
  void Restart() override;
  HRESULT ErrorResult(const DispatchError& e) override;

  Ref<KrLayouts> list_;
  std::int32_t count_ = 0;
  std::int32_t position_ = 0;
};

}  // namespace riviz
