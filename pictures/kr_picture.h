// KrPicture (IKrPicture): one picture of the pictures collection: its key and a picture object of its bitmap.
//
// ImageIndex (1) is the key the picture was asked for (a layout's ImageIndex
// finds it again); Picture (2) is a new IPictureDisp of the bitmap on every
// get. Both are get only.
// Ownership: a value object; KrPictures makes a new one for every Item.
// Threading: the thread that made it.
#pragma once

#include <string>
#include <string_view>

#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "automation/type_info.h"
#include "resources/bitmaps.h"

namespace riviz {

inline constexpr IID kIID_IKrPicture = {
    0x7AE9FF87, 0x0532, 0x4A22, {0xA3, 0xDB, 0x9F, 0xCD, 0xAB, 0xF7, 0xC7, 0x2D}};
inline constexpr CLSID kCLSID_KrPicture = {
    0xB3669C52, 0xD852, 0x4CD1, {0xA0, 0xB5, 0x55, 0x57, 0x6E, 0x62, 0x45, 0x5A}};

class KrPicture final : public DispatchObject {
 public:
  enum : DISPID {
    kImageIndex = 1,
    kPicture = 2,
  };

  static const DispatchTable& Table();
  static const CoclassInfo& Coclass();

  static Ref<KrPicture> Create(std::string_view key, BitmapId bitmap);

  // IKrPicture members (bound by Table(); also called directly).
  std::string GetImageIndex() const { return key_; }
  // A bitmap the module does not carry raises E_INVALIDARG, bare.
  Ref<IDispatch> GetPicture() const;

  const std::string& key() const noexcept { return key_; }
  BitmapId bitmap() const noexcept { return bitmap_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrPicture(std::string_view key, BitmapId bitmap);
  ~KrPicture() override;

  std::string key_;
  BitmapId bitmap_;
};

}  // namespace riviz
