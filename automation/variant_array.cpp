// VariantArray: elements moved into a new VT_ARRAY|VT_VARIANT.
#include "automation/variant_array.h"

#include <new>

#include "automation/safe_array.h"

namespace riviz {

Variant VariantArray(std::vector<Variant> elements) {
  SafeArray array = SafeArray::Vector(VT_VARIANT, static_cast<std::uint32_t>(elements.size()));
  if (!elements.empty()) {
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array.get(), &data))) throw std::bad_alloc();
    auto* slots = static_cast<VARIANT*>(data);
    // The array's slots are empty VARIANTs: handing each element over leaves nothing to free.
    for (std::size_t i = 0; i < elements.size(); ++i) slots[i] = elements[i].Detach();
    SafeArrayUnaccessData(array.get());
  }
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = array.Detach();
  return Variant::Adopt(out);
}

}  // namespace riviz
