// EMailAddressValue: KrEMailAddress objects to and from the e-mail address record.
#include "values/email_address_value.h"

#include "dircli/include/kr_dircli.h"
#include "values/kr_email_address.h"

namespace riviz {

void EMailAddressValue::SetFromVariant(const VARIANT& value) {
  // The object is taken before the buffer is cleared, so a throw from ObjectOf leaves the old
  // record as it was.
  Ref<KrEMailAddress> mail = ObjectOf<KrEMailAddress>(value);
  ClearBuffer();
  // The record is kept as an offset because AppendString may move the block; its address is taken
  // again only after the text is in place.
  std::uint32_t record = OffsetOf(Allocate(sizeof(KrEMailAddressRecord)));
  char* address = AppendString(mail->address());
  auto* r = At<KrEMailAddressRecord>(record);
  r->type = static_cast<std::uint32_t>(mail->type());
  Link(&r->address, address);
}

Variant EMailAddressValue::GetVariant() const {
  Ref<KrEMailAddress> mail = KrEMailAddress::Create();
  if (const auto* r = RecordAs<KrEMailAddressRecord>()) {
    mail->set_type(static_cast<std::int32_t>(r->type));
    mail->set_address(TextAt(r->address));
  }
  return DispatchOf(mail);
}

}  // namespace riviz
