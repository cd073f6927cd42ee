// BitmapPicture: a bitmap resource as an automation picture, and saving it as a PNG file.
#include "pictures/bitmap_picture.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "automation/dispatch_error.h"
#include "directory/dir_error.h"
#include "pictures/png_encoder.h"
#include "platform/file_handle.h"

namespace riviz {

const DispatchTable& BitmapPicture::Table() {
  using C = BitmapPicture;
  // clang-format off
  static const DispatchTable table(
      {"Picture", "IPictureDisp", kIID_IPictureDisp, "A picture"},
      {{kHandle, "Handle", MemberKind::kGet, VT_I4, Bind<&C::GetHandle>()},
       {kHPal, "hPal", MemberKind::kGet, VT_I4, Bind<&C::GetHPal>()},
       {kType, "Type", MemberKind::kGet, VT_I2, Bind<&C::GetType>()},
       {kWidth, "Width", MemberKind::kGet, VT_I4, Bind<&C::GetWidth>()},
       {kHeight, "Height", MemberKind::kGet, VT_I4, Bind<&C::GetHeight>()},
       {kSaveAsPng, "SaveAsPng", MemberKind::kMethod, VT_EMPTY, Bind<&C::SaveAsPng>(),
        {{"FileName", VT_BSTR}}, 0, "Writes the picture to a file as a PNG image"}});
  // clang-format on
  return table;
}

BitmapPicture::BitmapPicture(const Bitmap& bitmap) : DispatchObject(Table()), bitmap_(bitmap) {}

BitmapPicture::~BitmapPicture() = default;

Ref<BitmapPicture> BitmapPicture::Create(BitmapId id) {
  std::optional<Bitmap> bitmap = LoadBitmap(id);
  if (!bitmap) ThrowHResult(E_INVALIDARG);
  return MakeRef<BitmapPicture>(*bitmap);
}

void BitmapPicture::SaveAsPng(const std::string& file_name) const {
  CheckClientText(file_name);  // a zero byte would name another file
  std::vector<std::uint8_t> png = EncodePng(bitmap_.width, bitmap_.height, bitmap_.pixels);
  bool existed = FileExists(file_name);
  FileHandle file = FileHandle::Create(file_name);
  bool opened = file.valid();
  int error = 0;
  errno = 0;
  if (!opened) {
    error = errno;
  } else if (!file.WriteAll(png.data(), png.size())) {
    // A write that the file took no more of leaves errno as it was: a full disk.
    error = errno != 0 ? errno : ENOSPC;
    static_cast<void>(file.Close());
  } else if (!file.Close()) {
    error = errno;
  } else {
    return;
  }
  // A file this call made goes again rather than stay half written; a file the
  // host had stays, since what it held is gone either way.
  if (opened && !existed) static_cast<void>(DeleteFile(file_name));
  throw DispatchError(kPictureFileError, "Unable to save the picture to '" + file_name +
                                             "': " + std::generic_category().message(error));
}

}  // namespace riviz
