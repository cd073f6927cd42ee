// KrOctetString: the octet string object's table, its hexadecimal text form and its Data property.
#include "values/kr_octet_string.h"

#include "automation/hex_text.h"
#include "values/byte_array.h"

namespace riviz {

// Keeps one byte vector and offers it to automation callers as a Variant through Data or as
// hexadecimal text through Value. Either setter replaces the whole vector, so the other property
// and DataLength reflect the change at once.
const DispatchTable& KrOctetString::Table() {
  using C = KrOctetString;
  static const DispatchTable table(
      {"KrOctetString", "IKrOctetString", kIID_IKrOctetString, "An octet string"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValueDefault, "_Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()},
       {kData, "Data", MemberKind::kGet, VT_VARIANT, Bind<&C::GetData>()},
       {kData, "Data", MemberKind::kPut, VT_VARIANT, Bind<&C::SetData>()},
       {kDataLength, "DataLength", MemberKind::kGet, VT_I4, Bind<&C::GetDataLength>()},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kValue, "Value", MemberKind::kPut, VT_BSTR, Bind<&C::SetValue>()}});
  return table;
}

Ref<KrOctetString> KrOctetString::Create() { return MakeRef<KrOctetString>(); }

KrOctetString::KrOctetString() : KrValueObject(Table()) {}
KrOctetString::~KrOctetString() = default;

Variant KrOctetString::GetData() const { return BytesToVariant(data_); }

// The conversion finishes before the assignment, so an exception from it leaves the former bytes
// in place.
void KrOctetString::SetData(const VARIANT& data) { data_ = BytesFromVariant(data); }

std::string KrOctetString::GetValue() const { return FormatHexBytes(data_); }

// Text without a leading hexadecimal digit empties the value without an error. "abc" stores 0A BC
// and reads back as "0ABC"; "12 34" stores only 12, since the space ends the run.
void KrOctetString::SetValue(std::string_view text) { data_ = ParseHexBytes(text); }

}  // namespace riviz
