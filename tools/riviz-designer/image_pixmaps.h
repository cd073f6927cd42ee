// PixmapsOf: an image list's images as pixmaps, its transparent pixels as alpha.
//
// Threading: the GUI thread (pixmaps belong to it).
#pragma once

#include <QPixmap>
#include <vector>

namespace riviz {
class ImageList;
}

namespace riviz::designer {

// One pixmap per image, in the list's order.
std::vector<QPixmap> PixmapsOf(const ImageList& images);

}  // namespace riviz::designer
