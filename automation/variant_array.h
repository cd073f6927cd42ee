// VariantArray: a list of values as the one-dimensional VT_ARRAY|VT_VARIANT (lower bound 0) that carries multi-valued results and arguments.
//
// Ownership: the elements are moved into the array; the result owns it.
// Throws std::bad_alloc when out of memory. Threading: any thread.
#pragma once

#include <vector>

#include "automation/variant.h"

namespace riviz {

Variant VariantArray(std::vector<Variant> elements);

}  // namespace riviz
