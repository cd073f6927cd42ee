// CEnumPictures: stepping through the picture table for for-each loops.
#include "pictures/enum_pictures.h"

#include <algorithm>

#include "pictures/kr_pictures.h"

namespace riviz {

// Walks a position counter over the picture table: Fetch makes a picture through
// KrPictures::PictureAt, while Advance moves the counter without making any.
CEnumPictures::CEnumPictures() = default;

CEnumPictures::~CEnumPictures() = default;

bool CEnumPictures::Fetch(Variant* item) {
  if (position_ >= ImageDescriptor::PictureCount()) return false;
  Ref<KrPicture> picture = KrPictures::PictureAt(map_, position_);
  // Moved only once the picture exists, so a throw leaves the position unchanged.
  ++position_;
  *item = Variant(static_cast<IDispatch*>(picture.get()));
  return true;
}

std::uint32_t CEnumPictures::Advance(std::uint32_t count) {
  // Clamped at the end: from position 30, Advance(10) moves 7.
  std::int64_t left = std::max<std::int64_t>(ImageDescriptor::PictureCount() - position_, 0);
  auto moved = static_cast<std::uint32_t>(std::min<std::int64_t>(left, count));
  position_ += static_cast<std::int32_t>(moved);
  return moved;
}

HRESULT CEnumPictures::ErrorResult(const DispatchError&) { return E_OUTOFMEMORY; }

}  // namespace riviz
