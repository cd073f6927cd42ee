// KrFields (IKrFieldDescriptions): the fields of one layout (its own mandatory fields, less its naming fields and "Object Class", then its own optional fields), or the fields a host gathers for a new layout.
//
// A layout read from the directory makes a list bound to its tree and name:
// the list reads the layout's definition on first use and again after Add,
// and Add extends the layout in the directory by one optional field. A new
// layout makes a write-only list: it only gathers the fields that
// KrLayouts.Add sends with the layout, and Count, Item and _NewEnum raise
// message 817. Each Item call makes a new KrField.
//
// Ownership: the list owns its field records. Threading: the host's thread;
// a load holds the cache's critical section from the stale test to its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/dispatch_object.h"
#include "automation/enum_variant.h"
#include "automation/object.h"
#include "automation/type_info.h"
#include "directory/full_name.h"

namespace riviz {

class KrField;

inline constexpr IID kIID_IKrFieldDescriptions = {
    0x322B62D2, 0xED31, 0x4482, {0xA2, 0xFE, 0x53, 0xC3, 0xF6, 0xE7, 0x38, 0xFF}};
inline constexpr CLSID kCLSID_KrFieldDescriptions = {
    0xB4D5335F, 0x9D48, 0x46D1, {0xAC, 0x96, 0xE7, 0xAE, 0x17, 0x24, 0x24, 0xCE}};

class KrFields final : public DispatchObject {
 public:
  enum : DISPID {
    kCount = 1,
    kAdd = 2,
    kItem = 3,
  };

  struct FieldRecord {
    bool optional;
    std::string name;  // as the directory (or the host) spells it
  };

  static const DispatchTable& Table();
  static const CoclassInfo& Coclass();

  // The write-only list of a new layout.
  static Ref<KrFields> CreateWriteOnly();
  // The stale list of layout in tree (a full name of the tree).
  static Ref<KrFields> Create(const FullName& tree, std::string_view layout);

  // IKrFieldDescriptions members (bound by Table(); also called directly).
  std::int32_t Count();
  // Message 803 for anything that is not a KrField of this module, 615 for
  // a name already in the list (without regard to case), and on a layout of
  // the directory 814 for a field that is not optional.
  bool Add(IDispatch* field);
  // Unknown name: message 603; position outside the list: DISP_E_BADINDEX.
  Ref<IDispatch> Item(const VARIANT& index);
  Ref<IEnumVARIANT> NewEnum();

  Ref<KrField> ItemAt(std::int32_t position);
  // Reads the list when stale; nothing for a write-only list. Throws DispatchError.
  void Load();
  // Marks a readable list stale, so its next use reads the directory again.
  void Refresh() noexcept { stale_ = true; }

  bool write_only() const noexcept { return write_only_; }
  // The records in the order they came (for a new layout: the order of Add).
  const std::vector<FieldRecord>& records() const noexcept { return records_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrFields(const FullName& tree, std::string_view layout, bool write_only);
  ~KrFields() override;

  void RequireReadable() const;
  Ref<KrField> Named(std::string_view name) const;
  void Append(std::string_view name, bool optional);

  FullName tree_;
  std::string layout_;
  bool write_only_;
  bool stale_ = true;
  std::vector<std::string> names_;
  std::vector<FieldRecord> records_;
  std::unordered_map<std::string, std::size_t> by_name_;  // lowered name -> records_ index
};

}  // namespace riviz
