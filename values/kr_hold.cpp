// KrHold: the hold object's table and its text form.
#include "values/kr_hold.h"

#include "core/comma_list.h"

namespace riviz {

// Presents a name and an amount to automation callers, singly or joined in one text. The table is
// built on the first call and passed to the base class by each constructor, so later objects reuse
// it.
const DispatchTable& KrHold::Table() {
  using C = KrHold;
  static const DispatchTable table(
      {"KrHold", "IKrHold", kIID_IKrHold, "A hold on an entry"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValueDefault, "_Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {kName, "Name", MemberKind::kGet, VT_BSTR, Bind<&C::GetName>()},
       {kName, "Name", MemberKind::kPut, VT_BSTR, Bind<&C::SetName>()},
       {kAmount, "Amount", MemberKind::kGet, VT_I4, Bind<&C::GetAmount>()},
       {kAmount, "Amount", MemberKind::kPut, VT_I4, Bind<&C::SetAmount>()},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValue, "Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()}});
  return table;
}

Ref<KrHold> KrHold::Create() { return MakeRef<KrHold>(); }

KrHold::KrHold() : KrValueObject(Table()) {}
KrHold::~KrHold() = default;

// The amount is written even when 0, so a new hold reads ", 0".
std::string KrHold::GetValue() const { return name_ + ", " + std::to_string(amount_); }

void KrHold::SetValue(std::string_view text) {
  CommaList parts(text);
  // Zeroed before parsing: if the second part fails to convert, the new name is not paired with
  // the former amount.
  amount_ = 0;
  name_ = parts.Next();
  amount_ = NumberPart(parts.Next());
}

}  // namespace riviz
