// KrPath: the path object's table and its text form.
#include "values/kr_path.h"

#include "core/comma_list.h"

namespace riviz {

// Lets automation callers handle a volume, a path and a name space number as properties or as one
// text. Reading joins the current fields, and writing splits the text back into them in the same
// order, so both methods must agree on that order.
const DispatchTable& KrPath::Table() {
  using C = KrPath;
  // clang-format off
  static const DispatchTable table(
      {"KrPath", "IKrPath", kIID_IKrPath, "A path on a volume"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValueDefault, "_Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {kVolumeName, "VolumeName", MemberKind::kGet, VT_BSTR, Bind<&C::GetVolumeName>()},
       {kVolumeName, "VolumeName", MemberKind::kPut, VT_BSTR, Bind<&C::SetVolumeName>()},
       {kPath, "Path", MemberKind::kGet, VT_BSTR, Bind<&C::GetPath>()},
       {kPath, "Path", MemberKind::kPut, VT_BSTR, Bind<&C::SetPath>()},
       {kNameSpaceType, "NameSpaceType", MemberKind::kGet, VT_I4, Bind<&C::GetNameSpaceType>(),
        {}, 0, nullptr, "KrNameSpaceType"},
       {kNameSpaceType, "NameSpaceType", MemberKind::kPut, VT_I4, Bind<&C::SetNameSpaceType>(),
        {}, 0, nullptr, "KrNameSpaceType"},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValue, "Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()}});
  // clang-format on
  return table;
}

Ref<KrPath> KrPath::Create() { return MakeRef<KrPath>(); }

KrPath::KrPath() : KrValueObject(Table()) {}
KrPath::~KrPath() = default;

std::string KrPath::GetValue() const {
  std::string text = volume_name_ + ", " + path_;
  // The third part appears only for a nonzero name space: "SYS, DOCS" for 0, "SYS, DOCS, 4" for
  // KRNS_LONG. A new path reads ", ".
  if (name_space_type_ != 0) text += ", " + std::to_string(name_space_type_);
  return text;
}

void KrPath::SetValue(std::string_view text) {
  CommaList parts(text);
  // Old path and name space are dropped before the volume changes, so a number part that throws
  // leaves name space 0 rather than the previous one.
  path_.clear();
  name_space_type_ = 0;
  volume_name_ = parts.Next();
  path_ = parts.Next();
  name_space_type_ = NumberPart(parts.Next());
}

}  // namespace riviz
