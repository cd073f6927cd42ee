// KrPostalAddress: the postal address object's table and its text form.
#include "values/kr_postal_address.h"

#include "core/comma_list.h"

namespace riviz {

// Stores a postal address as a fixed array of six lines and exposes it to automation callers line
// by line or as one comma-separated text. The line properties are instances of two member
// templates, one per array index, and the text methods walk the same array, so either route sees
// the other's changes.
const DispatchTable& KrPostalAddress::Table() {
  using C = KrPostalAddress;
  // Dispatch ids count from 1 and the template arguments from 0, so Line6 has id 6 and uses
  // GetLine<5>. Value takes the next id, 7.
  static const DispatchTable table(
      {"KrPostalAddress", "IKrPostalAddress", kIID_IKrPostalAddress, "A postal address"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValueDefault, "_Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {1, "Line1", MemberKind::kGet, VT_BSTR, Bind<&C::GetLine<0>>()},
       {1, "Line1", MemberKind::kPut, VT_BSTR, Bind<&C::SetLine<0>>()},
       {2, "Line2", MemberKind::kGet, VT_BSTR, Bind<&C::GetLine<1>>()},
       {2, "Line2", MemberKind::kPut, VT_BSTR, Bind<&C::SetLine<1>>()},
       {3, "Line3", MemberKind::kGet, VT_BSTR, Bind<&C::GetLine<2>>()},
       {3, "Line3", MemberKind::kPut, VT_BSTR, Bind<&C::SetLine<2>>()},
       {4, "Line4", MemberKind::kGet, VT_BSTR, Bind<&C::GetLine<3>>()},
       {4, "Line4", MemberKind::kPut, VT_BSTR, Bind<&C::SetLine<3>>()},
       {5, "Line5", MemberKind::kGet, VT_BSTR, Bind<&C::GetLine<4>>()},
       {5, "Line5", MemberKind::kPut, VT_BSTR, Bind<&C::SetLine<4>>()},
       {6, "Line6", MemberKind::kGet, VT_BSTR, Bind<&C::GetLine<5>>()},
       {6, "Line6", MemberKind::kPut, VT_BSTR, Bind<&C::SetLine<5>>()},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValue, "Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()}});
  return table;
}

Ref<KrPostalAddress> KrPostalAddress::Create() { return MakeRef<KrPostalAddress>(); }

KrPostalAddress::KrPostalAddress() : KrValueObject(Table()) {}
KrPostalAddress::~KrPostalAddress() = default;

std::string KrPostalAddress::GetValue() const {
  // Finds the length up to the last non-empty line; the count > 0 test comes first so that six
  // empty lines stop at 0 without indexing before the array.
  std::size_t count = kLineCount;
  while (count > 0 && lines_[count - 1].empty()) --count;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    // Lines "A", "", "C" and three empty ones give count 3 and the text "A, , C"; the inner gap is
    // kept so that C stays the third part.
    if (i > 0) text += ", ";
    text += lines_[i];
  }
  return text;
}

void KrPostalAddress::SetValue(std::string_view text) {
  CommaList parts(text);
  // Each of the six lines is assigned in order, so no line of the former address is left over and
  // no separate clearing is needed.
  for (std::string& line : lines_) line = parts.Next();
}

}  // namespace riviz
