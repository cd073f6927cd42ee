// CEnumLayouts: stepping through a tree's layouts for for-each loops.
#include "schema/enum_layouts.h"

#include <algorithm>
#include <utility>

#include "schema/kr_layout.h"

namespace riviz {

// Steps through a layout list by position, against a count taken at construction and again on
// Restart. list_ must stay declared before count_, whose initializer reads the list through it.
CEnumLayouts::CEnumLayouts(Ref<KrLayouts> list) : list_(std::move(list)), count_(list_->Count()) {}

CEnumLayouts::~CEnumLayouts() = default;

bool CEnumLayouts::Fetch(Variant* item) {
  if (position_ >= count_) return false;
  Ref<KrLayout> layout = list_->ItemAt(position_);
  // Moves on only after ItemAt has succeeded, so a throw leaves the position unchanged.
  ++position_;
  *item = Variant(static_cast<IDispatch*>(layout.get()));
  return true;
}

std::uint32_t CEnumLayouts::Advance(std::uint32_t count) {
  // With 5 layouts at position 3, a request for 10 moves 2.
  std::int64_t left = std::max<std::int64_t>(count_ - position_, 0);
  std::uint32_t moved = static_cast<std::uint32_t>(std::min<std::int64_t>(left, count));
  position_ += static_cast<std::int32_t>(moved);
  return moved;
}

void CEnumLayouts::Restart() {
  position_ = 0;
  list_->Refresh();
  count_ = list_->Count();
}

HRESULT CEnumLayouts::ErrorResult(const DispatchError&) { return E_OUTOFMEMORY; }

}  // namespace riviz
