// The pictures subsystem's type library records and the cache factory of the pictures collection, added in one place.
#include "pictures/picture_classes.h"

#include <string>

#include "automation/type_library.h"
#include "core/riviz_cache.h"
#include "pictures/bitmap_picture.h"
#include "pictures/kr_picture.h"
#include "pictures/kr_pictures.h"

namespace riviz {
namespace {

Ref<IDispatch> MakePictures(const std::string&) { return KrPictures::Create(); }

}  // namespace

void RegisterPictureClasses(TypeLibrary& library) {
  // The library refuses a type whose id it holds, so a second call adds nothing.
  library.AddCoclass(KrPictures::Coclass());
  library.AddCoclass(KrPicture::Coclass());
  library.AddInterface(BitmapPicture::Table());
  RiVizCache::SetFactory(CacheKind::kPictures, &MakePictures);
}

}  // namespace riviz
