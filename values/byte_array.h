// The Data property of the byte-holding value objects: bytes to and from one-dimensional VT_UI1 arrays.
//
// Threading: pure functions. Ownership: the Variant returned is the caller's;
// the argument stays the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "automation/variant.h"

namespace riviz {

// A VT_ARRAY|VT_UI1 of one dimension, lower bound 0, holding a copy of the
// bytes; VT_EMPTY when there are none. Throws std::bad_alloc.
Variant BytesToVariant(std::span<const std::uint8_t> bytes);

// The bytes a Data put gives. A VT_BYREF|VT_VARIANT argument stands for the
// variant it refers to. VT_NULL gives no bytes. An array (also by
// reference) of one dimension with element type VT_UI1 and an upper bound
// not below its lower bound gives its elements. Anything else, VT_EMPTY and
// empty arrays included, throws DISP_E_TYPEMISMATCH bare.
std::vector<std::uint8_t> BytesFromVariant(const VARIANT& data);

}  // namespace riviz
