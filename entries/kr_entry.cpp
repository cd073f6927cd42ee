// KrEntry: initialisation from the directory, names, parent, subordinates, rename, move, and its field, stream, update and password members.
#include "entries/kr_entry.h"

#include "automation/ascii.h"
#include "automation/dispatch_error.h"
#include "core/control_events.h"
#include "core/late_get.h"
#include "core/module_features.h"
#include "core/riviz_cache.h"
#include "dircli/include/ascii_text.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"
#include "entries/entry_lookup.h"
#include "entries/kr_entries.h"
#include "entries/layout_creatable.h"
#include "values/entry_update.h"
#include "values/field_access.h"
#include "values/stream_files.h"

namespace riviz {
namespace {

// Whether an alias or its target is described depends on the context, so Init can call this twice
// on one context with different results. name_out only satisfies the call; its text is dropped.
KrEntryInfo ReadInfo(const DirContext& context, const std::string& dn) {
  char name_out[KR_MAX_DN_BYTES];
  KrEntryInfo info{};
  CheckDir(KrDSReadEntryInfo(context.handle(), dn.c_str(), name_out, &info));
  return info;
}

}  // namespace

const DispatchTable& KrEntry::Table() {
  // clang-format off
  static const DispatchTable table(
      {"KrEntry", "IKrEntry", kIID_IKrEntry, "An entry of a tree"},
      {{kShortName, "ShortName", MemberKind::kGet, VT_BSTR, Bind<&KrEntry::GetShortName>()},
       {kShortName, "ShortName", MemberKind::kPut, VT_BSTR, Bind<&KrEntry::SetShortName>()},
       {kFullName, "FullName", MemberKind::kGet, VT_BSTR, Bind<&KrEntry::GetFullName>()},
       {kLayout, "Layout", MemberKind::kGet, VT_DISPATCH, Bind<&KrEntry::GetLayout>(), {}, 0,
        nullptr, "IKrLayoutDescription"},
       {kParent, "Parent", MemberKind::kGet, VT_DISPATCH, Bind<&KrEntry::GetParent>()},
       {kTag, "Tag", MemberKind::kGet, VT_BSTR, Bind<&KrEntry::GetTag>()},
       {kTag, "Tag", MemberKind::kPut, VT_BSTR, Bind<&KrEntry::SetTag>()},
       {kPartitionRoot, "PartitionRoot", MemberKind::kGet, VT_BOOL,
        Bind<&KrEntry::GetPartitionRoot>()},
       {kEntries, "Entries", MemberKind::kGet, VT_DISPATCH, Bind<&KrEntry::GetEntries>(), {}, 0,
        nullptr, "IKrEntries"},
       {kImageIndex, "ImageIndex", MemberKind::kGet, VT_BSTR, Bind<&KrEntry::GetImageIndex>()},
       {kAlias, "Alias", MemberKind::kGet, VT_BOOL, Bind<&KrEntry::GetAlias>()},
       {kMove, "Move", MemberKind::kMethod, VT_DISPATCH, Bind<&KrEntry::Move>(),
        {{"NewFullName", VT_BSTR}}, 0, nullptr, "IKrEntry"},
       {kOtherNames, "OtherNames", MemberKind::kGet, VT_VARIANT, Bind<&KrEntry::GetOtherNames>()},
       {kOtherNames, "OtherNames", MemberKind::kPut, VT_VARIANT, Bind<&KrEntry::SetOtherNames>()},
       {kSetFieldValue, "SetFieldValue", MemberKind::kMethod, VT_BOOL,
        Bind<&KrEntry::SetFieldValue>(), {{"FieldName", VT_BSTR}, {"Value", VT_VARIANT}}},
       {kAbort, "Abort", MemberKind::kMethod, VT_EMPTY, Bind<&KrEntry::Abort>()},
       {kGetFieldValue, "GetFieldValue", MemberKind::kMethod, VT_VARIANT,
        Bind<&KrEntry::GetFieldValue>(),
        {{"FieldName", VT_BSTR}, {"DefaultValue", VT_VARIANT, true},
         {"ForceAsArray", VT_VARIANT, true}}},
       {kLoadFieldValueFromFile, "LoadFieldValueFromFile", MemberKind::kMethod, VT_BOOL,
        Bind<&KrEntry::LoadFieldValueFromFile>(), {{"FieldName", VT_BSTR}, {"FileName", VT_BSTR}}},
       {kSaveFieldValueToFile, "SaveFieldValueToFile", MemberKind::kMethod, VT_BOOL,
        Bind<&KrEntry::SaveFieldValueToFile>(),
        {{"FieldName", VT_BSTR}, {"FileName", VT_BSTR}, {"OverwriteExisting", VT_VARIANT, true}}},
       {kUpdate, "Update", MemberKind::kMethod, VT_BOOL, Bind<&KrEntry::Update>()},
       {kSetPassword, "SetPassword", MemberKind::kMethod, VT_EMPTY, Bind<&KrEntry::SetPassword>(),
        {{"NewPassword", VT_BSTR}, {"OldPassword", VT_VARIANT, true}}},
       {kValidatePassword, "ValidatePassword", MemberKind::kMethod, VT_BOOL,
        Bind<&KrEntry::ValidatePassword>(), {{"Password", VT_BSTR}}}});
  // clang-format on
  return table;
}

KrEntry::KrEntry() : DispatchObject(Table()) {}
KrEntry::~KrEntry() = default;

Ref<KrEntry> KrEntry::Create(ControlEvents* control, std::string_view full_name, bool is_new,
                             std::string_view layout, const KrEntryInfo* info) {
  Ref<KrEntry> entry = MakeRef<KrEntry>();
  entry->Init(control, full_name, is_new, layout, info);
  return entry;
}

void KrEntry::Init(ControlEvents* control, std::string_view full_name, bool is_new,
                   std::string_view layout, const KrEntryInfo* info) {
  control_ = Ref<ControlEvents>(control);
  name_ = FullName(full_name);
  is_new_ = is_new;
  if (is_new) {
    DirContext context(name_);
    char name_out[KR_MAX_DN_BYTES];
    KrEntryInfo found{};
    KrResult result = KrDSReadEntryInfo(context.handle(), name_.Dn().c_str(), name_out, &found);
    if (result == 0) RaiseDirError(KR_ERR_ENTRY_EXISTS);
    // Only "not found" lets the new entry go on; any other failure is reported
    // as itself rather than as an existing entry.
    if (result != KR_ERR_ENTRY_NOT_FOUND) RaiseDirError(result);
    if (!IsLayoutCreatable(name_, layout)) RaiseFormatted(IDS_LAYOUT_NOT_CREATABLE, layout);
    layout_ = layout;
    flags_ = 0;
    alias_ = EqualsIgnoreCase(layout, "alias");
    return;
  }
  if (!layout.empty() && info) {
    if ((info->flags & KR_ENTRY_ALIAS) == 0) {
      layout_ = layout;
      flags_ = info->flags;
      return;
    }
    alias_ = true;
    DirContext context(name_);  // follows aliases: the record is the target's
    KrEntryInfo target = ReadInfo(context, name_.Dn());
    layout_ = target.baseLayout;
    flags_ = target.flags;
    return;
  }
  if (name_.Dn().empty()) RaiseDirError(KR_ERR_INVALID_REQUEST);
  DirContext context(name_);
  context.StopFollowingAliases();
  KrEntryInfo own = ReadInfo(context, name_.Dn());
  if ((own.flags & KR_ENTRY_ALIAS) != 0) {
    alias_ = true;
    context.FollowAliases();
    own = ReadInfo(context, name_.Dn());
  }
  layout_ = own.baseLayout;
  flags_ = own.flags;
}

std::string KrEntry::GetShortName() const { return ShortNameOf(name_.Full()); }

void KrEntry::SetShortName(std::string_view name) {
  CheckClientText(name);
  DirContext context(name_);
  const std::string& dn = name_.Dn();
  // An entry right below the tree root has no "." in its name: the new name
  // then stands alone.
  std::size_t dot = dn.find('.');
  std::string new_dn(name);
  if (dot != std::string::npos) new_dn += dn.substr(dot);
  CheckDir(KrDSRenameEntry(context.handle(), dn.c_str(), new_dn.c_str(), 1));
  name_ = FullName(name_.Tree(), ascii::Uppered(new_dn));
}

Ref<IDispatch> KrEntry::GetLayout() const {
  return RiVizCache::Create()->GetLayout(name_.Tree(), layout_);
}

Ref<IDispatch> KrEntry::GetParent() const {
  std::string parent = ParentOf(name_.Full());
  if (parent.empty()) return nullptr;
  return LookupEntry(*RiVizCache::Create(), control_.get(), parent, false, {}, nullptr);
}

Ref<IDispatch> KrEntry::GetEntries() const {
  if ((flags_ & KR_ENTRY_CONTAINER) == 0) return nullptr;
  Ref<KrEntries> entries = KeptEntries(*RiVizCache::Create(), name_, control_.get());
  if (HasKtr8Features()) entries->Refresh();
  return entries;
}

std::string KrEntry::GetImageIndex() const {
  Variant text;
  // The layout object is a temporary that lives until the end of this statement, long enough for
  // the late call. Converting to VT_BSTR accepts a number as well as text, and the text is copied
  // out before the Variant goes.
  CheckHResult(LateGet(GetLayout().get(), "ImageIndex").ChangeType(VT_BSTR, &text));
  return std::string(text.bstr_view());
}

Ref<IDispatch> KrEntry::Move(std::string_view new_full_name) const {
  CheckClientText(new_full_name);
  FullName target(new_full_name);
  if (target.empty()) RaiseMessage(IDS_INVALID_FULL_NAME);
  // The client only knows names within the context's tree: a move to another
  // tree cannot be done, and must not turn into a move within this one.
  if (!EqualsIgnoreCase(target.Tree(), name_.Tree())) RaiseMessage(IDS_OTHER_TREE);
  FullName parent(ParentOf(target.Full()));
  std::string short_name = ShortNameOf(target.Full());
  DirContext context(name_);
  CheckDir(
      KrDSMoveEntry(context.handle(), name_.Dn().c_str(), parent.Dn().c_str(), short_name.c_str()));
  return Create(control_.get(), target.Full(), false, {}, nullptr);
}

Variant KrEntry::GetFieldValue(std::string_view field_name, const VARIANT& default_value,
                               const VARIANT& force_as_array) {
  // The qualifier is needed: inside the class the plain name finds the member, which hides the
  // free function. The same holds for the other calls written with riviz::.
  return riviz::GetFieldValue(fields_, field_name, default_value, force_as_array);
}

bool KrEntry::SetFieldValue(std::string_view field_name, const VARIANT& value) {
  riviz::SetFieldValue(fields_, field_name, value);
  return true;
}

void KrEntry::Abort() {
  // Drops what waits for Update, field edits and recorded passwords alike. name_, is_new_ and
  // added_ are untouched, so a new entry stays new.
  AbortFieldEdits(fields_);
  passwords_.Clear();
}

Variant KrEntry::GetOtherNames() { return riviz::GetOtherNames(fields_); }

void KrEntry::SetOtherNames(const VARIANT& names) { riviz::SetOtherNames(fields_, names); }

bool KrEntry::LoadFieldValueFromFile(std::string_view field_name, const std::string& file_name) {
  return riviz::LoadFieldValueFromFile(fields_, field_name, file_name);
}

bool KrEntry::SaveFieldValueToFile(std::string_view field_name, const std::string& file_name,
                                   const VARIANT& overwrite_existing) {
  return riviz::SaveFieldValueToFile(fields_, field_name, file_name, overwrite_existing);
}

bool KrEntry::Update() {
  // UpdateEntry works on a copy of the two markers. added is taken back even when it throws, so
  // that a repeated Update starts from how far the failed one got.
  NewEntryState state{is_new_, added_};
  std::optional<KrEntryInfo> created;
  try {
    created = UpdateEntry(name_, fields_, passwords_, layout_, state);
  } catch (...) {
    added_ = state.added;
    throw;
  }
  added_ = state.added;
  if (created) {
    // A returned record means the entry now exists, and later updates treat it as an ordinary one.
    // The event comes last, so a handler that calls back sees the new layout, flags and state.
    layout_ = created->baseLayout;
    flags_ = created->flags;
    is_new_ = false;
    added_ = false;
    if (control_) control_->FireEntryAdded(this);
  }
  return true;
}

void KrEntry::SetPassword(std::string_view new_password, const VARIANT& old_password) {
  // Nothing is sent yet: the passwords are kept until Update passes them on, and Abort drops them.
  passwords_.Record(new_password, old_password);
}

bool KrEntry::ValidatePassword(std::string_view password) const {
  // Works from name_ and the given text alone, so a password recorded by SetPassword but not yet
  // sent plays no part.
  return riviz::ValidatePassword(name_, password);
}

}  // namespace riviz
