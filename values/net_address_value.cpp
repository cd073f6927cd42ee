// NetAddressValue: KrNetAddress objects to and from the network-address record.
#include "values/net_address_value.h"

#include "dircli/include/kr_dircli.h"
#include "values/kr_net_address.h"

namespace riviz {

// Copies a network address between its automation object and a record in the value's buffer.
// ObjectOf runs before ClearBuffer, so a refused value leaves the old record in place.
void NetAddressValue::SetFromVariant(const VARIANT& value) {
  Ref<KrNetAddress> address = ObjectOf<KrNetAddress, TextInput::kRefused>(value);
  ClearBuffer();
  std::uint32_t record = OffsetOf(Allocate(sizeof(KrNetAddressRecord)));
  std::uint8_t* data = AppendBytes(address->data());
  // Looked up by offset only after AppendBytes, which may move the block and leave an earlier
  // pointer dangling.
  auto* r = At<KrNetAddressRecord>(record);
  r->type = static_cast<std::uint32_t>(address->type());
  r->length = static_cast<std::uint32_t>(address->data().size());
  Link(&r->data, data);
}

Variant NetAddressValue::GetVariant() const {
  Ref<KrNetAddress> address = KrNetAddress::Create();
  if (const auto* r = RecordAs<KrNetAddressRecord>()) {
    address->set_type(static_cast<std::int32_t>(r->type));
    address->set_data(BytesAt(r->data, r->length));
  }
  return DispatchOf(address);
}

}  // namespace riviz
