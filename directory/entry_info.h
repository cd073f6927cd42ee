// EntryInfo: one subordinate as a listing reads it from the directory.
//
// A value; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace riviz {

struct EntryInfo {
  std::string short_name;  // the relative name as the directory lists it
  std::string base_layout;
  std::uint32_t flags;
};

}  // namespace riviz
