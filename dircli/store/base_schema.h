// The base schema every new tree starts with: the standard layouts and the field types they use.
//
// Plain constant data with static storage: the spans and the names they hold
// stay valid for the life of the process, and any thread may read them.
// Names are compared without regard to case wherever the store looks them up.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dircli::store {

// Field type flags, as the store keeps them.
inline constexpr std::uint32_t kFieldSingleValued = 1u << 0;
inline constexpr std::uint32_t kFieldNotRemovable = 1u << 2;

// Layout flags, as the store keeps them.
inline constexpr std::uint32_t kLayoutContainer = 1u << 0;
inline constexpr std::uint32_t kLayoutCreatable = 1u << 1;
inline constexpr std::uint32_t kLayoutNotRemovable = 1u << 2;

struct BaseFieldType {
  std::string_view name;
  std::uint32_t syntax;  // syntax id, 0 to 27
  std::uint32_t flags;   // kField* bits; every base field type has kFieldNotRemovable
  std::uint32_t upper;   // upper limit on a value (characters or bytes); 0 = no limit
};

struct BaseLayout {
  std::string_view name;
  std::uint32_t flags;  // kLayout* bits; every base layout has kLayoutNotRemovable
  std::span<const std::string_view> based_on;     // the chain ends in "Top"; "Top" has none
  std::span<const std::string_view> containment;  // layouts an entry of this layout may stand under
  std::span<const std::string_view> naming;       // fields that may name an entry
  std::span<const std::string_view> mandatory;    // fields every entry carries
  std::span<const std::string_view> optional;     // further fields an entry may carry
};

// The name of the layout of the tree's root entry "[Root]".
inline constexpr std::string_view kTreeRootLayout = "Tree Root";

// All base layouts.
std::span<const BaseLayout> BaseLayouts();

// All base field types.
std::span<const BaseFieldType> BaseFieldTypes();

// Lookups by name, without regard to case; null when there is none.
const BaseLayout* FindBaseLayout(std::string_view name);
const BaseFieldType* FindBaseFieldType(std::string_view name);

}  // namespace dircli::store
