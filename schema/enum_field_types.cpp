// CEnumFieldTypes: stepping through a tree's field types for for-each loops.
#include "schema/enum_field_types.h"

#include <algorithm>
#include <utility>

#include "schema/kr_field_type.h"

namespace riviz {

// Walks a list by position: Fetch hands out an item and steps on, Advance steps without reading,
// and both stop at count_, the size taken at construction or at the last Restart. count_ is read
// through list_, so list_ must be declared before it.
CEnumFieldTypes::CEnumFieldTypes(Ref<KrFieldTypes> list)
    : list_(std::move(list)), count_(list_->Count()) {}

CEnumFieldTypes::~CEnumFieldTypes() = default;

bool CEnumFieldTypes::Fetch(Variant* item) {
  if (position_ >= count_) return false;
  Ref<KrFieldType> type = list_->ItemAt(position_);
  // Moves only after ItemAt has returned, so a throw there leaves the position unchanged.
  ++position_;
  *item = Variant(static_cast<IDispatch*>(type.get()));
  return true;
}

std::uint32_t CEnumFieldTypes::Advance(std::uint32_t count) {
  std::int64_t left = std::max<std::int64_t>(count_ - position_, 0);
  std::uint32_t moved = static_cast<std::uint32_t>(std::min<std::int64_t>(left, count));
  position_ += static_cast<std::int32_t>(moved);
  return moved;
}

void CEnumFieldTypes::Restart() {
  position_ = 0;
  list_->Refresh();
  count_ = list_->Count();
}

HRESULT CEnumFieldTypes::ErrorResult(const DispatchError&) { return E_OUTOFMEMORY; }

}  // namespace riviz
