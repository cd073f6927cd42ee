// The index names a sorted listing or a keyed find accepts, and their validation.
//
// A name is valid when it equals one of kSortIndexNames exactly, after the
// parts before and after its first "," (when that comes after the first
// character) are trimmed and joined again with "," alone: " _BaseClass , _RDN"
// is the default index, "surname" is not "Surname".
// Threading: constant data and a pure function; any thread.
#pragma once

#include <array>
#include <string_view>

namespace riviz {

inline constexpr std::string_view kDefaultSortIndex = "_BaseClass,_RDN";
inline constexpr std::array<std::string_view, 5> kSortIndexNames = {kDefaultSortIndex, "Surname",
                                                                    "Given Name", "CN", "UniqueID"};

bool IsValidSortIndex(std::string_view name);

}  // namespace riviz
