// OctetStringValue: KrOctetString objects to and from the octet-string record.
#include "values/octet_string_value.h"

#include "dircli/include/kr_dircli.h"
#include "values/kr_octet_string.h"

namespace riviz {

// Stores an octet string as a length and a linked copy of its bytes, and builds a new object from
// them on reading. A value that ObjectOf refuses throws before the old record is cleared.
void OctetStringValue::SetFromVariant(const VARIANT& value) {
  Ref<KrOctetString> octets = ObjectOf<KrOctetString>(value);
  ClearBuffer();
  std::uint32_t record = OffsetOf(Allocate(sizeof(KrOctetStringRecord)));
  std::uint8_t* data = AppendBytes(octets->data());
  // Resolved after the append, since that may move the block.
  auto* r = At<KrOctetStringRecord>(record);
  r->length = static_cast<std::uint32_t>(octets->data().size());
  Link(&r->data, data);
}

Variant OctetStringValue::GetVariant() const {
  Ref<KrOctetString> octets = KrOctetString::Create();
  if (const auto* r = RecordAs<KrOctetStringRecord>())
    octets->set_data(BytesAt(r->data, r->length));
  return DispatchOf(octets);
}

}  // namespace riviz
