// ImageDescriptor: building the picture map from the table and looking names up in it.
#include "pictures/image_descriptor.h"

#include "dircli/include/ascii_text.h"

namespace riviz {

ImageDescriptor::ImageDescriptor() {
  for (const PictureRow& row : PictureTable()) {
    // emplace keeps the first row of a name, so the earlier row wins.
    rows_.emplace(ascii::Lowered(KeyOf(row.image_index)), row.image_index);
  }
}

std::int32_t ImageDescriptor::ImageIndexOf(std::string_view name) const {
  auto it = rows_.find(ascii::Lowered(name));
  return it == rows_.end() ? 0 : it->second;
}

BitmapId ImageDescriptor::BitmapOf(std::string_view name) const {
  return PictureTable()[static_cast<std::size_t>(ImageIndexOf(name))].bitmap;
}

std::string_view ImageDescriptor::KeyOf(std::int32_t index) const {
  if (index < 0 || index >= kPictureCount) return {};
  return LoadString(PictureTable()[static_cast<std::size_t>(index)].name).value_or("");
}

}  // namespace riviz
