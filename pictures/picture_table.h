// The picture table: one row per picture, {name string id, image index, bitmap resource id}; row 0 is the generic picture, rows 1 to 36 the standard layouts.
//
// Row 0 ("Generic KTR Object (default)", bitmap 213) stands for every layout
// without a row of its own. Rows 1 to 36 are the standard layouts of the base
// schema in alphabetical order, named by strings 121 to 156, with bitmaps 214
// to 250 in order, 231 left out. A row's image index is its row number; its
// display name, and so its picture key, is its string.
// Threading: constant data; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "resources/bitmaps.h"
#include "resources/string_table.h"

namespace riviz {

struct PictureRow {
  StringId name;
  std::int32_t image_index;
  BitmapId bitmap;
};

inline constexpr std::int32_t kPictureCount = 37;

// The rows in order.
std::span<const PictureRow, kPictureCount> PictureTable();

}  // namespace riviz
