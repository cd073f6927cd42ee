// ImageList: cutting bitmaps into images and masking their transparent colour.
#include "platform/image_list.h"

namespace riviz {

std::int32_t ImageList::Add(std::int32_t width, std::int32_t height,
                            std::span<const std::uint32_t> pixels,
                            std::optional<std::uint32_t> mask_colour) {
  if (width_ <= 0 || height_ <= 0 || width < width_ || height != height_) return -1;
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return -1;
  }
  std::int32_t first = count();
  for (std::int32_t left = 0; left + width_ <= width; left += width_) {
    Image image;
    image.pixels.resize(Offset(0, height_));
    image.transparent.resize(image.pixels.size());
    for (std::int32_t y = 0; y < height_; ++y) {
      for (std::int32_t x = 0; x < width_; ++x) {
        std::uint32_t colour =
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(left + x)];
        image.pixels[Offset(x, y)] = colour;
        image.transparent[Offset(x, y)] = mask_colour && colour == *mask_colour;
      }
    }
    images_.push_back(std::move(image));
  }
  return first;
}

std::uint32_t ImageList::Pixel(std::int32_t index, std::int32_t x, std::int32_t y) const {
  return images_.at(static_cast<std::size_t>(index)).pixels.at(Offset(x, y));
}

bool ImageList::IsTransparent(std::int32_t index, std::int32_t x, std::int32_t y) const {
  return images_.at(static_cast<std::size_t>(index)).transparent.at(Offset(x, y));
}

}  // namespace riviz
