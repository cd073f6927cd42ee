// KrLayouts (IKrLayoutDescriptions): every layout of one tree, read lazily, by name or position; Add and Remove change the tree's schema.
//
// The cache keeps one per tree (RiVizCache::GetLayouts, also behind
// KrEntry.Layout); _NewEnum makes a fresh one of its own for each
// enumerator. The list is read on first use and again after Refresh, Add and
// Remove, in the directory's order; a load drops the old layout objects from
// the list (a host keeps the ones it holds, which stay usable). Add defines
// a new KrLayout, with the fields gathered in its Fields, in the tree; Remove
// removes a user-defined layout.
//
// Ownership: the list holds one reference on each of its layouts.
// Threading: the host's thread; a load holds the cache's critical section
// from the stale test to its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch_object.h"
#include "automation/enum_variant.h"
#include "automation/object.h"
#include "automation/type_info.h"
#include "directory/full_name.h"
#include "schema/named_list.h"

namespace riviz {

class KrLayout;

inline constexpr IID kIID_IKrLayoutDescriptions = {
    0xC772CAA8, 0x6AAC, 0x43D5, {0xB6, 0xF3, 0x18, 0xF1, 0xFB, 0x05, 0xF6, 0x1C}};
inline constexpr CLSID kCLSID_KrLayoutDescriptions = {
    0x77A4B537, 0x5CCB, 0x451E, {0x8D, 0xB0, 0xA8, 0x1B, 0x29, 0x79, 0x3D, 0x74}};

class KrLayouts final : public DispatchObject {
 public:
  enum : DISPID {
    kCount = 1,
    kRefresh = 2,
    kRemove = 3,
    kAdd = 4,
    kItem = 5,
  };

  static const DispatchTable& Table();
  static const CoclassInfo& Coclass();

  // A stale list of the layouts of tree (a tree name, as the cache passes it).
  static Ref<KrLayouts> Create(std::string_view tree);

  // IKrLayoutDescriptions members (bound by Table(); also called directly).
  // Errors of the directory raise through the client error mapping.
  std::int32_t Count();
  void Refresh() noexcept { stale_ = true; }
  // False for a name the tree does not define.
  bool Remove(const VARIANT& index);
  // False for null and for a layout read from the directory; message 803
  // for anything that is not a KrLayout of this module; 815 for an empty
  // name, then 816 for an empty BasedOn.
  bool Add(IDispatch* layout);
  // Unknown name: message 604; position outside the list: DISP_E_BADINDEX.
  Ref<IDispatch> Item(const VARIANT& index);
  Ref<IEnumVARIANT> NewEnum();

  // Item by position, loading first when stale.
  Ref<KrLayout> ItemAt(std::int32_t position);
  // Reads the list when stale. Throws DispatchError.
  void Load();

  const FullName& tree() const noexcept { return tree_; }
  bool stale() const noexcept { return stale_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  explicit KrLayouts(std::string_view tree);
  ~KrLayouts() override;

  FullName tree_;
  NamedList<KrLayout> list_;
  bool stale_ = true;
};

// The containment names of a layout's Containment text as the definition
// sends them: cut at every comma, each part trimmed, from the last part to
// the first, empty parts left out ("A, B,C" gives C, B, A).
std::vector<std::string> ContainmentNames(std::string_view containment);

}  // namespace riviz
