// CollectionIndex: how the schema collections read an Item or Remove index: a name, or a position from 0.
//
// A text index (VT_BSTR, also by reference or inside a VARIANT by reference)
// is a name; any other index is converted to VT_I4 and taken as a position.
// Names are looked up after lowering them (LoweredName).
// Threading: pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace riviz {

struct CollectionIndex {
  bool by_name = false;
  std::string name;           // when by_name
  std::int32_t position = 0;  // otherwise
};

// Throws the conversion's HRESULT bare when the index is neither a text nor
// convertible to VT_I4 (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW).
CollectionIndex ReadCollectionIndex(const VARIANT& index);

// names[position]; DISP_E_BADINDEX (bare) when position lies outside names.
const std::string& NameAtPosition(const std::vector<std::string>& names, std::int32_t position);

// The key a name is kept under: its letters lowered.
std::string LoweredName(std::string_view name);

}  // namespace riviz
