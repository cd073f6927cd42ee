// KrFieldType (IKrFieldType): one field type of a tree (its name, syntax, single-valued flag and upper limit), or a new one a host fills in.
//
// A field type read from the directory (FromDirectory) refuses every
// property set with the framework's error 61837. A new one, made by a host
// through "RiVizLib.KrFieldType", starts with syntax -1 (no valid syntax),
// flags 0, an empty name and upper limit 0, accepts sets of Name (831 for a
// name holding a zero byte), Syntax and SingleValued, and is what
// KrFieldTypes.Add defines in the directory; it stays new after that.
//
// Ownership: a value object with no references of its own. Threading: the
// host's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/class_registry.h"
#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "automation/type_info.h"
#include "dircli/include/kr_dircli.h"

namespace riviz {

inline constexpr IID kIID_IKrFieldType = {
    0x8F4C353C, 0xC9A3, 0x4EAB, {0xBC, 0xEB, 0xCC, 0xEF, 0xA4, 0x76, 0x7A, 0x52}};
inline constexpr CLSID kCLSID_KrFieldType = {
    0xF61183E8, 0x93E5, 0x4FA6, {0xAB, 0x35, 0x47, 0xA7, 0x65, 0x9E, 0xE7, 0x68}};

class KrFieldType final : public DispatchObject {
 public:
  enum : DISPID {
    kSyntax = 1,
    kSyntaxName = 2,
    kTypeName = 3,
    kRemovable = 4,
    kSingleValued = 5,
    kName = 6,
  };

  // The syntax of a new field type until a host sets one.
  static constexpr std::int16_t kNoSyntax = -1;

  static const DispatchTable& Table();
  static const CoclassInfo& Coclass();
  static ClassInfo ClassRecord();

  // A new field type, as a host makes it.
  static Ref<KrFieldType> CreateNew();
  // A field type as the directory defines it. An upper limit of 0xFFFFFFFF
  // (no limit) is kept as 0.
  static Ref<KrFieldType> FromDirectory(std::string_view name, const KrFieldTypeDefRecord& def);

  // IKrFieldType members (bound by Table(); also called directly). Sets on
  // a directory field type throw the framework's kSetNotAllowed.
  std::int16_t GetSyntax() const noexcept { return syntax_; }
  void SetSyntax(std::int16_t syntax);
  std::string GetSyntaxName() const;
  std::string GetTypeName() const;
  bool GetRemovable() const noexcept { return (flags_ & KR_FIELD_NOT_REMOVABLE) == 0; }
  bool GetSingleValued() const noexcept { return (flags_ & KR_FIELD_SINGLE_VALUED) != 0; }
  void SetSingleValued(bool single);
  std::string GetName() const { return name_; }
  void SetName(std::string_view name);

  const std::string& name() const noexcept { return name_; }
  std::uint32_t flags() const noexcept { return flags_; }
  bool is_new() const noexcept { return new_; }
  // The largest value size in bytes the directory accepts; 0 for no limit.
  std::uint32_t upper_limit() const noexcept { return upper_limit_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrFieldType();
  ~KrFieldType() override;

  void RequireNew() const;

  std::string name_;
  std::int16_t syntax_ = kNoSyntax;
  std::uint32_t flags_ = 0;
  bool new_ = true;
  std::uint32_t upper_limit_ = 0;
};

}  // namespace riviz
