// KrPictures (IKrPictures): the 37 pictures of the picture table, by key or position, and their enumerator.
//
// Count (1) is always 37, whatever the tree holds. Item(Index) (2, the
// default member): a non-empty text (VT_BSTR, also by reference) is a key,
// and the result has that key with the bitmap of its row, or the generic
// bitmap 213 for a key without a row. Any other index, the empty text
// included, is converted to VT_I4 (its conversion error, bare, when it
// cannot be) and taken as a position from 0 to 36, else DISP_E_BADINDEX;
// the result has the key of that row. Every Item is a new KrPicture.
// _NewEnum (-4) gives a CEnumPictures over positions 0 to 36 with a picture
// map of its own.
//
// The cache keeps one collection under "pictures" and drops it whenever it
// expires (RiVizCache::GetPictures); the collection reads nothing from the
// directory.
// Ownership: the collection owns its picture map. Threading: the thread
// that made it.
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/dispatch_object.h"
#include "automation/enum_variant.h"
#include "automation/object.h"
#include "automation/type_info.h"
#include "pictures/image_descriptor.h"
#include "pictures/kr_picture.h"

namespace riviz {

inline constexpr IID kIID_IKrPictures = {
    0xDC78298A, 0x0501, 0x42B0, {0xB4, 0xDA, 0x89, 0x2F, 0xC8, 0xC4, 0xC5, 0x9F}};
inline constexpr CLSID kCLSID_KrPictures = {
    0x85AAAAB1, 0x59BA, 0x408B, {0xB9, 0x00, 0x1B, 0x74, 0xF9, 0x58, 0xA6, 0xFD}};

class KrPictures final : public DispatchObject {
 public:
  enum : DISPID {
    kCount = 1,
    kItem = 2,
  };

  static const DispatchTable& Table();
  static const CoclassInfo& Coclass();

  static Ref<KrPictures> Create();

  // IKrPictures members (bound by Table(); also called directly).
  std::int32_t Count() const noexcept { return ImageDescriptor::PictureCount(); }
  Ref<IDispatch> Item(const VARIANT& index) const;
  Ref<IEnumVARIANT> NewEnum() const;

  // The picture of a key, and of a position (DISP_E_BADINDEX, bare, outside
  // 0 to 36), as Item and the enumerator make them.
  static Ref<KrPicture> PictureOf(const ImageDescriptor& map, std::string_view key);
  static Ref<KrPicture> PictureAt(const ImageDescriptor& map, std::int32_t position);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrPictures();
  ~KrPictures() override;

  ImageDescriptor map_;
};

}  // namespace riviz
