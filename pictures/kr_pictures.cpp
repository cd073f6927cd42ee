// KrPictures: pictures by key or position, and the enumerator over all of them.
#include "pictures/kr_pictures.h"

#include "automation/dispatch_error.h"
#include "automation/framework_errors.h"
#include "pictures/enum_pictures.h"

namespace riviz {

// Makes pictures from a key or a position. Item sends text to PictureOf, which pairs the key with
// the bitmap the map finds, and turns other values into a position for PictureAt, which looks up
// that row's key and then takes the same path. The enumerator also goes through PictureAt, with
// its own map.
const DispatchTable& KrPictures::Table() {
  using C = KrPictures;
  // clang-format off
  static const DispatchTable table(
      {"KrPictures", "IKrPictures", kIID_IKrPictures, "The pictures of the layouts"},
      {{kCount, "Count", MemberKind::kGet, VT_I4, Bind<&C::Count>()},
       {kItem, "Item", MemberKind::kGet, VT_DISPATCH, Bind<&C::Item>(), {{"Index", VT_VARIANT}},
        kMemberDefault, nullptr, "IKrPicture"},
       {DISPID_NEWENUM, "_NewEnum", MemberKind::kGet, VT_UNKNOWN, Bind<&C::NewEnum>(), {},
        kMemberRestricted | kMemberHidden}});
  // clang-format on
  return table;
}

const CoclassInfo& KrPictures::Coclass() {
  static const CoclassInfo coclass{
      "KrPictures", kCLSID_KrPictures, &Table(), "The pictures of the layouts", false, false};
  return coclass;
}

KrPictures::KrPictures() : DispatchObject(Table()) {}

KrPictures::~KrPictures() = default;

Ref<KrPictures> KrPictures::Create() { return MakeRef<KrPictures>(); }

Ref<KrPicture> KrPictures::PictureOf(const ImageDescriptor& map, std::string_view key) {
  return KrPicture::Create(key, map.BitmapOf(key));
}

Ref<KrPicture> KrPictures::PictureAt(const ImageDescriptor& map, std::int32_t position) {
  // Checked here because KeyOf answers a position outside the table with an empty key, which
  // PictureOf would accept without an error.
  if (position < 0 || position >= ImageDescriptor::PictureCount()) {
    ThrowFrameworkError(FrameworkError::kBadIndex);
  }
  return PictureOf(map, map.KeyOf(position));
}

Ref<IDispatch> KrPictures::Item(const VARIANT& index) const {
  VARIANT value = DerefArgument(index);
  // An empty text is no key: it goes to the conversion like any other
  // index, which refuses it.
  if (value.vt == VT_BSTR && SysStringLen(value.bstrVal) != 0) {
    return PictureOf(map_, BstrView(value.bstrVal));
  }
  Variant position;
  // Numeric text such as "5" was already taken as a key above, so it does not select position 5; a
  // number 5 does.
  CheckHResult(VariantChangeType(position.ptr(), &value, 0, VT_I4));
  return PictureAt(map_, position.get().lVal);
}

Ref<IEnumVARIANT> KrPictures::NewEnum() const { return MakeRef<CEnumPictures>(); }

}  // namespace riviz
