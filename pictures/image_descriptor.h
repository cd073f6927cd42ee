// ImageDescriptor: the picture map, from the lowered display name of each picture row to its row, with the lookups of layouts, pictures and the tree page.
//
// Built from the picture table in row order. A name finds its row without
// regard to case; a name without a row gets row 0, the generic picture.
// Since a row's key is its display name, KrPictures.Item(KeyOf(i)) gives the
// picture of row i.
// Ownership: a value; KeyOf's views point into the string table and stay
// valid for the life of the module. Threading: a built map is only read, so
// any thread may use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pictures/picture_table.h"
#include "resources/bitmaps.h"

namespace riviz {

class ImageDescriptor {
 public:
  // Throws std::bad_alloc.
  ImageDescriptor();

  // The image index of the row named name, 0 when there is none.
  std::int32_t ImageIndexOf(std::string_view name) const;
  // The bitmap of that row, or of row 0.
  BitmapId BitmapOf(std::string_view name) const;
  // The display name of row index, for 0 <= index < PictureCount(); else empty.
  std::string_view KeyOf(std::int32_t index) const;
  static constexpr std::int32_t PictureCount() noexcept { return kPictureCount; }

 private:
  std::unordered_map<std::string, std::int32_t> rows_;  // lowered display name -> row
};

}  // namespace riviz
