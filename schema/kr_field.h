// KrField (IKrFieldDescription): one field of a layout (its name, whether it is optional, and the automation type of its values), or a new one a host fills in.
//
// A field handed out by KrFields.Item knows the tree it belongs to and refuses
// sets of Name and Optional with the framework's error 61837; a new one, made
// by a host through "RiVizLib.KrField", starts optional with an empty name,
// accepts both sets (831 for a name holding a zero byte), and is what
// KrFields.Add takes. TypeName asks the tree's field types (through the
// cache) for the type of this name; a new field has no tree and an empty
// TypeName.
//
// Ownership: a value object with no references of its own. Threading: the
// host's thread.
#pragma once

#include <string>
#include <string_view>

#include "automation/class_registry.h"
#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "automation/type_info.h"

namespace riviz {

inline constexpr IID kIID_IKrFieldDescription = {
    0x259C521B, 0xA313, 0x4831, {0xA7, 0x71, 0xEE, 0xAB, 0x6E, 0xB2, 0x24, 0xEA}};
inline constexpr CLSID kCLSID_KrFieldDescription = {
    0x7859D972, 0x8FC2, 0x4E38, {0xB9, 0xC4, 0x65, 0xBC, 0xF1, 0xAE, 0x8F, 0x9B}};

class KrField final : public DispatchObject {
 public:
  enum : DISPID {
    kName = 1,
    kTypeName = 2,
    kOptional = 3,
  };

  static const DispatchTable& Table();
  static const CoclassInfo& Coclass();
  static ClassInfo ClassRecord();

  // A new field, as a host makes it.
  static Ref<KrField> CreateNew();
  // A field of a layout of tree (a tree name).
  static Ref<KrField> FromList(std::string_view name, bool optional, std::string_view tree);

  // IKrFieldDescription members (bound by Table(); also called directly).
  // Sets on a field of a list throw the framework's kSetNotAllowed.
  std::string GetName() const { return name_; }
  void SetName(std::string_view name);
  // Errors of the field types lookup pass on (603 for a name the tree lacks).
  std::string GetTypeName() const;
  bool GetOptional() const noexcept { return optional_; }
  void SetOptional(bool optional);

  const std::string& name() const noexcept { return name_; }
  bool is_new() const noexcept { return new_; }
  const std::string& tree() const noexcept { return tree_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrField();
  ~KrField() override;

  void RequireNew() const;

  std::string name_;
  bool optional_ = true;
  bool new_ = true;
  std::string tree_;
};

}  // namespace riviz
