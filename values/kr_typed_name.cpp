// KrTypedName: the typed-name object's table and its text form.
#include "values/kr_typed_name.h"

#include "core/comma_list.h"

namespace riviz {

// Maps the dispatch ids of a typed name to its accessors and joins its three parts into one
// comma-separated text that SetValue splits again. Ids 0 and 4 share GetValue and SetValue, so the
// default member and Value act alike. One static table serves all instances through the
// constructor.
const DispatchTable& KrTypedName::Table() {
  using C = KrTypedName;
  static const DispatchTable table(
      {"KrTypedName", "IKrTypedName", kIID_IKrTypedName,
       "An entry name with a level and an interval"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValueDefault, "_Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {kName, "Name", MemberKind::kGet, VT_BSTR, Bind<&C::GetName>()},
       {kName, "Name", MemberKind::kPut, VT_BSTR, Bind<&C::SetName>()},
       {kLevel, "Level", MemberKind::kGet, VT_I4, Bind<&C::GetLevel>()},
       {kLevel, "Level", MemberKind::kPut, VT_I4, Bind<&C::SetLevel>()},
       {kInterval, "Interval", MemberKind::kGet, VT_I4, Bind<&C::GetInterval>()},
       {kInterval, "Interval", MemberKind::kPut, VT_I4, Bind<&C::SetInterval>()},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValue, "Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()}});
  return table;
}

Ref<KrTypedName> KrTypedName::Create() { return MakeRef<KrTypedName>(); }

KrTypedName::KrTypedName() : KrValueObject(Table()) {}
KrTypedName::~KrTypedName() = default;

std::string KrTypedName::GetValue() const {
  return name_ + ", " + std::to_string(level_) + ", " + std::to_string(interval_);
}

void KrTypedName::SetValue(std::string_view text) {
  CommaList parts(text);
  // Zeroed before parsing so that a throw leaves no old number beside the new name: "A, x, 5"
  // stops at the level with name A, level 0 and interval 0.
  level_ = 0;
  interval_ = 0;
  name_ = parts.Next();
  level_ = NumberPart(parts.Next());
  interval_ = NumberPart(parts.Next());
}

}  // namespace riviz
