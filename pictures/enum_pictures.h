// CEnumPictures: the IEnumVARIANT behind KrPictures._NewEnum, over positions 0 to 36 with a picture map of its own.
//
// Next yields the picture at each position from 0 as a VT_DISPATCH KrPicture,
// as KrPictures.Item gives it, and returns S_FALSE when fewer than asked
// remain. Skip moves the position; Reset goes back to 0; Clone is not
// supported (E_NOTIMPL). Any failure returns E_OUTOFMEMORY, as the other
// collections' enumerators do.
// Ownership: the enumerator owns its map. Threading: the thread that made it.
#pragma once

#include <cstdint>

#include "automation/enum_variant.h"
#include "automation/object.h"
#include "pictures/image_descriptor.h"

namespace riviz {

class CEnumPictures final : public EnumVariantBase {
 public:
  // Throws std::bad_alloc.
  CEnumPictures();

 private:
  ~CEnumPictures() override;

  bool Fetch(Variant* item) override;
  std::uint32_t Advance(std::uint32_t count) override;
  void Restart() override { position_ = 0; }
  HRESULT ErrorResult(const DispatchError& e) override;

  ImageDescriptor map_;
  std::int32_t position_ = 0;
};

}  // namespace riviz
