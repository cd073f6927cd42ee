// KrEMailAddress: the e-mail address object's table and its text form.
#include "values/kr_email_address.h"

#include "core/comma_list.h"

namespace riviz {

// Gives automation callers an e-mail address as separate parts or as one text. Both the default
// member and Value are bound to the same pair of methods, which read and write the same fields as
// Address and Type.
const DispatchTable& KrEMailAddress::Table() {
  using C = KrEMailAddress;
  static const DispatchTable table(
      {"KrEMailAddress", "IKrEMailAddress", kIID_IKrEMailAddress, "An e-mail address"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValueDefault, "_Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValue, "Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {kAddress, "Address", MemberKind::kGet, VT_BSTR, Bind<&C::GetAddress>()},
       {kAddress, "Address", MemberKind::kPut, VT_BSTR, Bind<&C::SetAddress>()},
       {kType, "Type", MemberKind::kGet, VT_I4, Bind<&C::GetType>()},
       {kType, "Type", MemberKind::kPut, VT_I4, Bind<&C::SetType>()}});
  return table;
}

Ref<KrEMailAddress> KrEMailAddress::Create() { return MakeRef<KrEMailAddress>(); }

KrEMailAddress::KrEMailAddress() : KrValueObject(Table()) {}
KrEMailAddress::~KrEMailAddress() = default;

std::string KrEMailAddress::GetValue() const {
  // Type 0 is left out of the text: "a@b" with type 0 reads "a@b", with type 2 it reads "a@b, 2".
  if (type_ == 0) return address_;
  return address_ + ", " + std::to_string(type_);
}

void KrEMailAddress::SetValue(std::string_view text) {
  CommaList parts(text);
  // Reset first because NumberPart may throw after the address is stored; the new address is then
  // left with type 0, not the old type.
  type_ = 0;
  address_ = parts.Next();
  type_ = NumberPart(parts.Next());
}

}  // namespace riviz
