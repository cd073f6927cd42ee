// KrPicture: a picture's key and its bitmap as a new picture object.
#include "pictures/kr_picture.h"

#include "pictures/bitmap_picture.h"

namespace riviz {

// Exposes a stored key and bitmap id to automation: Table binds the two getters to their dispatch
// ids, and the id becomes a picture object only when GetPicture runs.
const DispatchTable& KrPicture::Table() {
  using C = KrPicture;
  // clang-format off
  static const DispatchTable table(
      {"KrPicture", "IKrPicture", kIID_IKrPicture, "The picture of a layout"},
      {{kImageIndex, "ImageIndex", MemberKind::kGet, VT_BSTR, Bind<&C::GetImageIndex>()},
       {kPicture, "Picture", MemberKind::kGet, VT_DISPATCH, Bind<&C::GetPicture>(), {}, 0,
        nullptr, "IPictureDisp"}});
  // clang-format on
  return table;
}

const CoclassInfo& KrPicture::Coclass() {
  static const CoclassInfo coclass{
      "KrPicture", kCLSID_KrPicture, &Table(), "The picture of a layout", false, false};
  return coclass;
}

// The key is copied, so the caller's view need only last for this call.
KrPicture::KrPicture(std::string_view key, BitmapId bitmap)
    : DispatchObject(Table()), key_(key), bitmap_(bitmap) {}

KrPicture::~KrPicture() = default;

Ref<KrPicture> KrPicture::Create(std::string_view key, BitmapId bitmap) {
  return MakeRef<KrPicture>(key, bitmap);
}

Ref<IDispatch> KrPicture::GetPicture() const { return BitmapPicture::Create(bitmap_); }

}  // namespace riviz
