// The module's bitmap resources: small pictures drawn for this project, kept as text grids and handed out as pixels by resource id.
//
// bitmaps.cpp holds each bitmap as a grid of palette letters, one text row
// per pixel row from the top; the grids are checked while compiling (every
// row as wide as the first, 16 rows, only palette letters, ids ascending).
// The layout pictures are 213 to 250 without 231 (226 is 18 x 16, the others
// 16 x 16); 260 is the picture of a tree at the top of a tree view.
//
// Ownership: the pixels belong to the module and live until it ends.
// Threading: decoded once, on the first call from any thread; after that
// constant data that any thread may read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace riviz {

using BitmapId = std::uint32_t;

inline constexpr BitmapId IDB_GENERIC_OBJECT = 213;
inline constexpr BitmapId IDB_TREE_ITEM = 260;

struct Bitmap {
  BitmapId id;
  std::int32_t width;
  std::int32_t height;
  // width * height colours, 0x00RRGGBB, row by row from the top.
  std::span<const std::uint32_t> pixels;

  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// The bitmap of id; nothing when the module has no such bitmap.
std::optional<Bitmap> LoadBitmap(BitmapId id);

// Every bitmap id, ascending.
std::span<const BitmapId> BitmapIds();

}  // namespace riviz
