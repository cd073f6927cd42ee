// Image list images turned into pixmaps.
#include "tools/riviz-designer/image_pixmaps.h"

#include <QImage>

#include "platform/image_list.h"

namespace riviz::designer {

// Builds each pixmap pixel by pixel through a 32-bit image, masking off the top byte of the list's
// colour and putting alpha there instead, 0 for a transparent pixel and 255 for the rest; an empty
// list gives no pixmaps.
std::vector<QPixmap> PixmapsOf(const ImageList& images) {
  std::vector<QPixmap> pixmaps;
  pixmaps.reserve(static_cast<std::size_t>(images.count()));
  for (std::int32_t i = 0; i < images.count(); ++i) {
    QImage image(images.width(), images.height(), QImage::Format_ARGB32);
    for (std::int32_t y = 0; y < images.height(); ++y) {
      for (std::int32_t x = 0; x < images.width(); ++x) {
        const QRgb alpha = images.IsTransparent(i, x, y) ? 0u : 0xFF000000u;
        image.setPixel(x, y, alpha | (images.Pixel(i, x, y) & 0x00FFFFFFu));
      }
    }
    pixmaps.push_back(QPixmap::fromImage(image));
  }
  return pixmaps;
}

}  // namespace riviz::designer
