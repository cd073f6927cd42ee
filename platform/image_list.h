// ImageList: a row of equal-sized images, each with the mask of its transparent pixels.
//
// Add() cuts a bitmap into as many images as its width holds whole (an
// 18-pixel bitmap in a 16-pixel list gives one image, its right columns
// dropped); with a mask colour, every pixel of that colour is transparent.
// Pixels are 0x00RRGGBB, row by row from the top.
// Ownership: a value; the list copies the pixels it is given.
// Threading: one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace riviz {

class ImageList {
 public:
  ImageList(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}

  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }
  std::int32_t count() const noexcept { return static_cast<std::int32_t>(images_.size()); }

  // The index of the first image added; -1, adding nothing, when the bitmap
  // is narrower than an image, of another height, or pixels does not hold
  // width * height colours.
  std::int32_t Add(std::int32_t width, std::int32_t height, std::span<const std::uint32_t> pixels,
                   std::optional<std::uint32_t> mask_colour = std::nullopt);

  // For 0 <= index < count() and a point inside the image.
  std::uint32_t Pixel(std::int32_t index, std::int32_t x, std::int32_t y) const;
  bool IsTransparent(std::int32_t index, std::int32_t x, std::int32_t y) const;

 private:
  struct Image {
    std::vector<std::uint32_t> pixels;
    std::vector<bool> transparent;
  };
  std::size_t Offset(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }

  std::int32_t width_;
  std::int32_t height_;
  std::vector<Image> images_;
};

}  // namespace riviz
