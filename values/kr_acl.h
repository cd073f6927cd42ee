// KrACL (IKrACL): an access-control entry value: the protected field, the subject and its privileges.
//
// Value reads "SubjectName, ProtectedFieldName, Privileges" and is parsed
// back in that order (comma_list.h); a part beyond the third is ignored.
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

// Privilege bits (the type library's enumeration KrPrivileges). The entry
// and field bits share values: which apply depends on the protected field.
enum class KrPrivileges : std::int32_t {
  EntryBrowse = 1,
  EntryAdd = 2,
  EntryDelete = 4,
  EntryRename = 8,
  EntrySupervisor = 16,
  EntryMask = 31,
  FieldCompare = 1,
  FieldRead = 2,
  FieldWrite = 4,
  FieldSelf = 8,
  FieldSupervisor = 32,
  FieldMask = 47,
};

inline constexpr IID kIID_IKrACL = {
    0xC5987A83, 0x9919, 0x4A3A, {0x81, 0xFB, 0x60, 0xF0, 0x46, 0x0B, 0xA7, 0x3C}};

class KrACL final : public KrValueObject {
 public:
  enum : DISPID {
    kValueDefault = 0,
    kProtectedFieldName = 1,
    kSubjectName = 2,
    kPrivileges = 3,
    kValue = 4,
  };

  static const DispatchTable& Table();
  // A new entry: empty names, no privileges. Throws std::bad_alloc.
  static Ref<KrACL> Create();

  // Parts.
  const std::string& protected_field_name() const noexcept { return protected_field_name_; }
  void set_protected_field_name(std::string_view name) { protected_field_name_ = name; }
  const std::string& subject_name() const noexcept { return subject_name_; }
  void set_subject_name(std::string_view name) { subject_name_ = name; }
  std::int32_t privileges() const noexcept { return privileges_; }
  void set_privileges(std::int32_t privileges) noexcept { privileges_ = privileges; }

  // IKrACL members (bound by Table()).
  std::string GetProtectedFieldName() const { return protected_field_name_; }
  void SetProtectedFieldName(std::string_view name) { protected_field_name_ = name; }
  std::string GetSubjectName() const { return subject_name_; }
  void SetSubjectName(std::string_view name) { subject_name_ = name; }
  std::int32_t GetPrivileges() const noexcept { return privileges_; }
  void SetPrivileges(std::int32_t privileges) noexcept { privileges_ = privileges; }
  std::string GetValue() const;
  // Throws the conversion error of a privileges part that is not a number;
  // the names are set by then.
  void SetValue(std::string_view text);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrACL();
  ~KrACL() override;

  std::string protected_field_name_;
  std::string subject_name_;
  std::int32_t privileges_ = 0;
};

}  // namespace riviz
