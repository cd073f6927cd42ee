// KrACL: the access-control entry object's table and its text form.
#include "values/kr_acl.h"

#include "core/comma_list.h"

namespace riviz {

// Exposes an access-control entry to automation callers and converts it to and from one
// comma-separated text. The table binds dispatch ids to the getters and setters, and the
// constructor hands it to the base class, so the instances share one table. The text setter and
// the single-part setters write the same three fields, so the latest write wins.
const DispatchTable& KrACL::Table() {
  using C = KrACL;
  // clang-format off
  static const DispatchTable table(
      {"KrACL", "IKrACL", kIID_IKrACL, "An access-control entry"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValueDefault, "_Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {kProtectedFieldName, "ProtectedFieldName", MemberKind::kGet, VT_BSTR,
        Bind<&C::GetProtectedFieldName>()},
       {kProtectedFieldName, "ProtectedFieldName", MemberKind::kPut, VT_BSTR,
        Bind<&C::SetProtectedFieldName>()},
       {kSubjectName, "SubjectName", MemberKind::kGet, VT_BSTR, Bind<&C::GetSubjectName>()},
       {kSubjectName, "SubjectName", MemberKind::kPut, VT_BSTR, Bind<&C::SetSubjectName>()},
       {kPrivileges, "Privileges", MemberKind::kGet, VT_I4, Bind<&C::GetPrivileges>(), {}, 0,
        nullptr, "KrPrivileges"},
       {kPrivileges, "Privileges", MemberKind::kPut, VT_I4, Bind<&C::SetPrivileges>(), {}, 0,
        nullptr, "KrPrivileges"},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValue, "Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()}});
  // clang-format on
  return table;
}

Ref<KrACL> KrACL::Create() { return MakeRef<KrACL>(); }

KrACL::KrACL() : KrValueObject(Table()) {}
KrACL::~KrACL() = default;

std::string KrACL::GetValue() const {
  // The three parts are written even when empty: a new entry reads ", , 0".
  return subject_name_ + ", " + protected_field_name_ + ", " + std::to_string(privileges_);
}

void KrACL::SetValue(std::string_view text) {
  CommaList parts(text);
  // Cleared before parsing, so when NumberPart throws on the last part, privileges stay 0 instead
  // of keeping the previous entry's bits beside the new names.
  protected_field_name_.clear();
  privileges_ = 0;
  subject_name_ = parts.Next();
  protected_field_name_ = parts.Next();
  privileges_ = NumberPart(parts.Next());
}

}  // namespace riviz
