// BitmapPicture (IPictureDisp): the automation picture object of one bitmap resource, with the handle, type and size a host reads from a picture, and SaveAsPng.
//
// Members, as hosts know them from picture objects: Handle (0, the default
// member) is the bitmap's resource id, which names its pixels in the module
// (LoadBitmap); hPal (2) is 0, a bitmap of fixed colours needing no palette;
// Type (3) is 1, a bitmap; Width (4) and Height (5) are the size in
// hundredths of a millimetre at 96 pixels per inch (16 pixels: 423). All are
// get only. SaveAsPng(FileName) (100) writes the picture to that file as a
// PNG image, replacing a file that is there; when the file cannot be written
// it raises kPictureFileError, and a file the call created is removed again.
//
// Ownership: the object refers to the module's pixels, which outlive it.
// Threading: the thread that made it.
#pragma once

#include <cstdint>
#include <string>

#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "resources/bitmaps.h"

namespace riviz {

inline constexpr IID kIID_IPictureDisp = {
    0x8151C143, 0xE6D8, 0x4B43, {0xAD, 0x71, 0x4B, 0xC7, 0x66, 0x04, 0x30, 0x32}};

// The automation code of a path or file access error, raised when a picture
// cannot be saved.
inline constexpr SCODE kPictureFileError = static_cast<SCODE>(0x800A004Bu);

class BitmapPicture final : public DispatchObject {
 public:
  enum : DISPID {
    kHandle = 0,
    kHPal = 2,
    kType = 3,
    kWidth = 4,
    kHeight = 5,
    kSaveAsPng = 100,
  };

  // The picture type of a bitmap.
  static constexpr std::int16_t kTypeBitmap = 1;
  // Pixels per inch, and hundredths of a millimetre per inch.
  static constexpr std::int32_t kPixelsPerInch = 96;
  static constexpr std::int32_t kHimetricPerInch = 2540;

  static const DispatchTable& Table();

  // The picture of bitmap id. A bitmap the module does not carry raises
  // E_INVALIDARG, bare.
  static Ref<BitmapPicture> Create(BitmapId id);

  // IPictureDisp members (bound by Table(); also called directly).
  std::int32_t GetHandle() const noexcept { return static_cast<std::int32_t>(bitmap_.id); }
  std::int32_t GetHPal() const noexcept { return 0; }
  std::int16_t GetType() const noexcept { return kTypeBitmap; }
  std::int32_t GetWidth() const noexcept { return ToHimetric(bitmap_.width); }
  std::int32_t GetHeight() const noexcept { return ToHimetric(bitmap_.height); }
  void SaveAsPng(const std::string& file_name) const;

  const Bitmap& bitmap() const noexcept { return bitmap_; }

  // Pixels to hundredths of a millimetre, rounded to the nearest.
  static constexpr std::int32_t ToHimetric(std::int32_t pixels) noexcept {
    return (pixels * kHimetricPerInch + kPixelsPerInch / 2) / kPixelsPerInch;
  }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  explicit BitmapPicture(const Bitmap& bitmap);
  ~BitmapPicture() override;

  Bitmap bitmap_;
};

}  // namespace riviz
