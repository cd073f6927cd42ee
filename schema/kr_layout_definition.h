// LayoutDefinition: one layout's definition as the directory holds it (its flags and five item lists), read by name.
//
// KrLayout (BasedOn, Containment) and KrFields (a layout's fields) read the
// same definition the same way: a read of the one name with its item lists
// in a 4096-byte result, read once more into a 64512-byte result when the
// definition does not fit. A definition the directory reports with a count
// other than 1 comes back not found, with empty lists.
// Threading: the calling thread's own context and buffers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directory/full_name.h"

namespace riviz {

struct LayoutDefinition {
  // The item lists, always in this order.
  enum List : std::size_t { kBase, kContainment, kNaming, kMandatory, kOptional, kListCount };

  bool found = false;
  std::uint32_t flags = 0;
  std::array<std::vector<std::string>, kListCount> lists;
};

// The result buffer a definition is read into when the default one is too small.
inline constexpr std::uint32_t kLargeDefinitionBuffer = 0xFC00;

// Reads layout's definition in tree (a full name of the tree; its context is
// not used). Failures of the client raise through the error mapping (604 for
// a layout the tree lacks).
LayoutDefinition ReadLayoutDefinition(const FullName& tree, std::string_view layout);

}  // namespace riviz
