// KrPath (IKrPath): a file-system path value: the volume, the path on it and the name space it is written in.
//
// Value reads "VolumeName, Path" and, for a name space other than 0,
// "VolumeName, Path, NameSpaceType"; it is parsed back in that order
// (comma_list.h). The volume is a full name when the value comes from a
// field; the object itself does not check it.
//
// Ownership: reference counted. Threading: the thread that created it
// (kr_value_object.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/dispatch_table.h"
#include "automation/object.h"
#include "values/kr_value_object.h"

namespace riviz {

// Name spaces of a path (the type library's enumeration KrNameSpaceType).
enum KrNameSpaceType : std::int32_t {
  KRNS_DOS = 0,
  KRNS_MACINTOSH = 1,
  KRNS_UNIX = 2,
  KRNS_FTAM = 3,
  KRNS_LONG = 4,
};

inline constexpr IID kIID_IKrPath = {
    0x37AC1CC2, 0x8CF1, 0x4E14, {0x80, 0xDA, 0x69, 0x49, 0xE8, 0xA2, 0x08, 0x3F}};

class KrPath final : public KrValueObject {
 public:
  enum : DISPID { kValueDefault = 0, kVolumeName = 1, kPath = 2, kNameSpaceType = 3, kValue = 4 };

  static const DispatchTable& Table();
  // A new path: empty texts, name space 0. Throws std::bad_alloc.
  static Ref<KrPath> Create();

  // Parts.
  const std::string& volume_name() const noexcept { return volume_name_; }
  void set_volume_name(std::string_view name) { volume_name_ = name; }
  const std::string& path() const noexcept { return path_; }
  void set_path(std::string_view path) { path_ = path; }
  std::int32_t name_space_type() const noexcept { return name_space_type_; }
  void set_name_space_type(std::int32_t type) noexcept { name_space_type_ = type; }

  // IKrPath members (bound by Table()).
  std::string GetVolumeName() const { return volume_name_; }
  void SetVolumeName(std::string_view name) { volume_name_ = name; }
  std::string GetPath() const { return path_; }
  void SetPath(std::string_view path) { path_ = path; }
  std::int32_t GetNameSpaceType() const noexcept { return name_space_type_; }
  void SetNameSpaceType(std::int32_t type) noexcept { name_space_type_ = type; }
  std::string GetValue() const;
  // Throws the conversion error of a name-space part that is not a number;
  // the volume and the path are set by then.
  void SetValue(std::string_view text);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrPath();
  ~KrPath() override;

  std::string volume_name_;
  std::string path_;
  std::int32_t name_space_type_ = 0;
};

}  // namespace riviz
