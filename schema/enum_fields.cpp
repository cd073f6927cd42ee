// CEnumFields: stepping through a layout's fields for for-each loops.
#include "schema/enum_fields.h"

#include <algorithm>
#include <utility>

#include "schema/kr_field.h"

namespace riviz {

// Keeps a position and a count over a held list; Fetch and Advance move the position up to that
// count, and Restart renews both.
CEnumFields::CEnumFields(Ref<KrFields> list) : list_(std::move(list)), count_(list_->Count()) {}

CEnumFields::~CEnumFields() = default;

bool CEnumFields::Fetch(Variant* item) {
  if (position_ >= count_) return false;
  Ref<KrField> field = list_->ItemAt(position_);
  ++position_;
  *item = Variant(static_cast<IDispatch*>(field.get()));
  return true;
}

std::uint32_t CEnumFields::Advance(std::uint32_t count) {
  // With 5 fields and position 3, left is 2, so Advance(10) moves 2 and returns 2. Working in 64
  // bits keeps a count above the int32 range positive.
  std::int64_t left = std::max<std::int64_t>(count_ - position_, 0);
  std::uint32_t moved = static_cast<std::uint32_t>(std::min<std::int64_t>(left, count));
  position_ += static_cast<std::int32_t>(moved);
  return moved;
}

void CEnumFields::Restart() {
  position_ = 0;
  list_->Refresh();
  count_ = list_->Count();
}

HRESULT CEnumFields::ErrorResult(const DispatchError&) { return E_OUTOFMEMORY; }

}  // namespace riviz
