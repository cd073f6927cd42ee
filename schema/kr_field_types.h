// KrFieldTypes (IKrFieldTypes): every field type of one tree, read lazily, by name or position; Add and Remove change the tree's schema.
//
// The cache keeps one per tree (RiVizCache::GetFieldTypes); _NewEnum makes a
// fresh one of its own for each enumerator. The list is read on first use
// and again after Refresh, Add and Remove, in the directory's order; a load
// drops the old field type objects from the list (a host keeps the ones it
// holds, which stay usable). Add defines a new KrFieldType in the tree and
// Remove removes a user-defined one.
//
// Ownership: the list holds one reference on each of its field types.
// Threading: the host's thread; a load holds the cache's critical section
// from the stale test to its end.
#pragma once

#include <cstdint>
#include <string_view>

#include "automation/dispatch_object.h"
#include "automation/enum_variant.h"
#include "automation/object.h"
#include "automation/type_info.h"
#include "directory/full_name.h"
#include "schema/named_list.h"

namespace riviz {

class KrFieldType;

inline constexpr IID kIID_IKrFieldTypes = {
    0xEA1A1346, 0x177A, 0x4889, {0x9B, 0xEF, 0xE4, 0x37, 0x00, 0x05, 0x90, 0x78}};
inline constexpr CLSID kCLSID_KrFieldTypes = {
    0x7EB8C2BB, 0x8BF9, 0x406D, {0xA1, 0xE5, 0x3B, 0xC3, 0x8A, 0xCC, 0xFC, 0x7B}};

class KrFieldTypes final : public DispatchObject {
 public:
  enum : DISPID {
    kCount = 1,
    kRemove = 2,
    kRefresh = 3,
    kAdd = 4,
    kItem = 5,
  };

  static const DispatchTable& Table();
  static const CoclassInfo& Coclass();

  // A stale list of the field types of tree (a tree name, as the cache passes it).
  static Ref<KrFieldTypes> Create(std::string_view tree);

  // IKrFieldTypes members (bound by Table(); also called directly). Errors
  // of the directory raise through the client error mapping.
  std::int32_t Count();
  // False for a name the tree does not define.
  bool Remove(const VARIANT& index);
  void Refresh() noexcept { stale_ = true; }
  // False for null and for a field type read from the directory; message 803
  // for anything that is not a KrFieldType of this module; 812 for a syntax
  // outside 0 to 27, then 813 for an empty name.
  bool Add(IDispatch* field_type);
  // Unknown name: message 603; position outside the list: DISP_E_BADINDEX.
  Ref<IDispatch> Item(const VARIANT& index);
  Ref<IEnumVARIANT> NewEnum();

  // Item by position, loading first when stale.
  Ref<KrFieldType> ItemAt(std::int32_t position);
  // Reads the list when stale. Throws DispatchError.
  void Load();

  const FullName& tree() const noexcept { return tree_; }
  bool stale() const noexcept { return stale_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  explicit KrFieldTypes(std::string_view tree);
  ~KrFieldTypes() override;

  FullName tree_;
  NamedList<KrFieldType> list_;
  bool stale_ = true;
};

}  // namespace riviz
