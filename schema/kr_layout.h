// KrLayout (IKrLayoutDescription): one layout of a tree (its flags, base layout, containment and fields), or a new one a host fills in.
//
// A layout read from the directory (FromDirectory) knows its tree, name and
// flags; BasedOn and Containment read its definition from the directory on
// every get, and Fields is a list bound to the layout that reads the fields
// on first use. It refuses every property set with the framework's error
// 61837. A new layout, made by a host through "RiVizLib.KrLayout", starts
// creatable, not a container and removable, with empty texts and no tree;
// it accepts sets of Name, BasedOn, Containment, Createable and Container
// (a text holding a zero byte, which Add would hand the client cut short,
// raises 831), its Fields only gathers fields, and its BasedOn and
// Containment give what was set. It is what KrLayouts.Add defines in the
// directory, and stays new after that.
//
// Ownership: the layout owns its fields collection (one reference), made on
// first use. Threading: the host's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/class_registry.h"
#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "automation/type_info.h"
#include "dircli/include/kr_dircli.h"
#include "directory/full_name.h"

namespace riviz {

class KrFields;

inline constexpr IID kIID_IKrLayoutDescription = {
    0x5DE131FB, 0x2F62, 0x467E, {0xA5, 0x72, 0x5E, 0x19, 0xAD, 0x4F, 0xFA, 0xF4}};
inline constexpr CLSID kCLSID_KrLayoutDescription = {
    0x0C16A724, 0x0C3C, 0x4520, {0x83, 0xF8, 0x9B, 0x00, 0x3C, 0x5E, 0x3F, 0x23}};

class KrLayout final : public DispatchObject {
 public:
  enum : DISPID {
    kFields = 1,
    kCreateable = 2,
    kRemovable = 3,
    kName = 4,
    kBasedOn = 5,
    kImageIndex = 6,
    kContainer = 7,
    kContainment = 8,
  };

  // The flags a new layout starts with: creatable, not a container, removable.
  static constexpr std::uint32_t kNewFlags = KR_LAYOUT_CREATABLE;

  static const DispatchTable& Table();
  static const CoclassInfo& Coclass();
  static ClassInfo ClassRecord();

  // A new layout, as a host makes it.
  static Ref<KrLayout> CreateNew();
  // A layout of tree (a full name of the tree) as the directory defines it.
  static Ref<KrLayout> FromDirectory(const FullName& tree, std::string_view name,
                                     std::uint32_t flags);

  // IKrLayoutDescription members (bound by Table(); also called directly).
  // Sets on a directory layout throw the framework's kSetNotAllowed; gets
  // that read the directory raise its failures through the error mapping.
  Ref<IDispatch> GetFields();
  bool GetCreateable() const noexcept { return (flags_ & KR_LAYOUT_CREATABLE) != 0; }
  void SetCreateable(bool creatable);
  bool GetRemovable() const noexcept { return (flags_ & KR_LAYOUT_NOT_REMOVABLE) == 0; }
  std::string GetName() const { return name_; }
  void SetName(std::string_view name);
  // The first base layout.
  std::string GetBasedOn();
  void SetBasedOn(std::string_view based_on);
  std::string GetImageIndex();
  bool GetContainer() const noexcept { return (flags_ & KR_LAYOUT_CONTAINER) != 0; }
  void SetContainer(bool container);
  // The containment layouts joined by ", ".
  std::string GetContainment();
  void SetContainment(std::string_view containment);

  // The fields collection, made on first use.
  KrFields& FieldList();

  const std::string& name() const noexcept { return name_; }
  const std::string& based_on() const noexcept { return based_on_; }
  const std::string& containment() const noexcept { return containment_; }
  std::uint32_t flags() const noexcept { return flags_; }
  bool is_new() const noexcept { return new_; }
  // The fields collection when one has been made, else null.
  KrFields* fields() const noexcept { return fields_.get(); }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrLayout();
  ~KrLayout() override;

  void RequireNew() const;
  void SetFlag(std::uint32_t flag, bool on);
  // Reads the definition (a directory layout only): BasedOn always, the
  // containment too when asked.
  void ReadDefinition(bool containment);

  FullName tree_;
  std::string name_;
  std::string based_on_;
  std::string image_index_;
  std::uint32_t flags_ = kNewFlags;
  bool new_ = true;
  Ref<KrFields> fields_;
  std::string containment_;
};

}  // namespace riviz
