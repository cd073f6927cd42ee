// KrEntry (IKrEntry): one entry of a tree, existing or new, with its names, layout, flags, parent, subordinates, rename and move.
//
// Entry objects are never cached: every property or method that yields an
// entry makes a new one, through Create (LookupEntry of entry_lookup.h, the
// entries collection and Move). Init reads what the entry needs from the
// directory when it is made (not at all when a listing gave its layout and
// flags); afterwards ShortName (rename), Move and the field members talk to
// the directory.
// An alias entry reports Alias TRUE and the layout and flags of the entry it
// stands for; its name stays the alias's own. A name, value or password that
// holds a zero byte is refused with 831 before anything changes: the client
// would take it only up to that byte.
//
// Ownership: an entry holds one reference on the control it was made from,
// through which its events are raised and whose Filters apply to its
// subordinates. It owns its edit buffer of field records and its pending
// password changes (wiped once applied or dropped).
// Threading: the host's thread (the control's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "core/control_events.h"
#include "dircli/include/kr_dircli.h"
#include "directory/full_name.h"
#include "values/edit_buffer.h"
#include "values/password_change.h"

namespace riviz {

inline constexpr IID kIID_IKrEntry = {
    0xBFD66072, 0x3B98, 0x4A60, {0xAF, 0x3B, 0xA8, 0x3F, 0x55, 0x6C, 0xD2, 0x17}};

class KrEntry final : public DispatchObject {
 public:
  enum : DISPID {
    kShortName = 1,
    kFullName = 2,
    kLayout = 3,
    kParent = 4,
    kTag = 5,
    kPartitionRoot = 6,
    kEntries = 7,
    kImageIndex = 8,
    kAlias = 9,
    kOtherNames = 10,
    kLoadFieldValueFromFile = 11,
    kSetFieldValue = 12,
    kValidatePassword = 13,
    kUpdate = 14,
    kAbort = 15,
    kMove = 16,
    kGetFieldValue = 17,
    kSaveFieldValueToFile = 18,
    kSetPassword = 19,
  };

  static const DispatchTable& Table();

  // A new entry object, initialised by Init. Throws DispatchError.
  static Ref<KrEntry> Create(ControlEvents* control, std::string_view full_name, bool is_new,
                             std::string_view layout, const KrEntryInfo* info);

  // How every entry starts:
  //  - new (is_new): the entry must not exist yet (606) and its layout must
  //    be creatable (811);
  //  - existing, with a layout and an information record from a listing:
  //    taken as given, unless the record marks an alias, whose target is read;
  //  - otherwise the entry's own record is read (and its target's for an alias).
  void Init(ControlEvents* control, std::string_view full_name, bool is_new,
            std::string_view layout, const KrEntryInfo* info);

  // IKrEntry members (bound by Table(); also called directly).
  std::string GetShortName() const;
  void SetShortName(std::string_view name);
  std::string GetFullName() const { return name_.Full(); }
  Ref<IDispatch> GetLayout() const;
  Ref<IDispatch> GetParent() const;
  std::string GetTag() const { return tag_; }
  void SetTag(std::string_view tag) { tag_ = tag; }
  bool GetPartitionRoot() const { return (flags_ & KR_ENTRY_PARTITION_ROOT) != 0; }
  Ref<IDispatch> GetEntries() const;
  std::string GetImageIndex() const;
  bool GetAlias() const { return alias_; }
  Ref<IDispatch> Move(std::string_view new_full_name) const;

  // Field access (values/field_access.h): reads go to the directory, edits
  // stay in the edit buffer until Update or Abort; OtherNames is written at once.
  Variant GetFieldValue(std::string_view field_name, const VARIANT& default_value,
                        const VARIANT& force_as_array);
  bool SetFieldValue(std::string_view field_name, const VARIANT& value);
  void Abort();
  Variant GetOtherNames();
  void SetOtherNames(const VARIANT& names);

  // Stream fields (values/stream_files.h): a load waits in a temporary file
  // for Update; a save copies the loaded file, else the stream, at once.
  bool LoadFieldValueFromFile(std::string_view field_name, const std::string& file_name);
  bool SaveFieldValueToFile(std::string_view field_name, const std::string& file_name,
                            const VARIANT& overwrite_existing);

  // Update and passwords (values/entry_update.h, values/password_change.h):
  // Update writes the edit buffer and the recorded password changes (a new
  // entry is created and EntryAdded raised on the control once); SetPassword
  // only records; ValidatePassword asks the directory at once.
  bool Update();
  void SetPassword(std::string_view new_password, const VARIANT& old_password);
  bool ValidatePassword(std::string_view password) const;

  const FullName& name() const noexcept { return name_; }
  ControlEvents* control() const noexcept { return control_.get(); }
  bool is_new() const noexcept { return is_new_; }
  const std::string& layout() const noexcept { return layout_; }
  std::uint32_t flags() const noexcept { return flags_; }
  // The edit buffer: one record per field used, by lowered name.
  EditBuffer& fields() noexcept { return fields_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrEntry();
  ~KrEntry() override;

  FullName name_;
  Ref<ControlEvents> control_;
  bool is_new_ = false;
  std::string layout_;
  std::uint32_t flags_ = 0;
  std::string tag_;
  bool alias_ = false;
  EditBuffer fields_{name_};  // borrows name_, so it comes after it
  // A new entry whose add request went through in an Update that did not
  // finish: it exists, and the Update that completes announces it.
  bool added_ = false;
  PasswordChange passwords_;
};

}  // namespace riviz
