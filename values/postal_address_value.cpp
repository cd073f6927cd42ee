// PostalAddressValue: KrPostalAddress objects to and from the six-line postal-address record.
#include "values/postal_address_value.h"

#include "dircli/include/kr_dircli.h"
#include "values/kr_postal_address.h"

namespace riviz {

// Copies the lines of a postal address into one record and back, by index. Both loops run to
// kLineCount and index the record's array with it, so this check stops the build if the two sizes
// differ.
static_assert(KrPostalAddress::kLineCount == sizeof(KrPostalAddressRecord::lines) / sizeof(char*));

void PostalAddressValue::SetFromVariant(const VARIANT& value) {
  Ref<KrPostalAddress> postal = ObjectOf<KrPostalAddress>(value);
  ClearBuffer();
  std::uint32_t record = OffsetOf(Allocate(sizeof(KrPostalAddressRecord)));
  for (std::size_t i = 0; i < KrPostalAddress::kLineCount; ++i) {
    char* line = AppendString(postal->line(i));
    // The record is found again from its offset on each pass because AppendString may have moved
    // the block.
    Link(&At<KrPostalAddressRecord>(record)->lines[i], line);
  }
}

Variant PostalAddressValue::GetVariant() const {
  Ref<KrPostalAddress> postal = KrPostalAddress::Create();
  if (const auto* r = RecordAs<KrPostalAddressRecord>()) {
    for (std::size_t i = 0; i < KrPostalAddress::kLineCount; ++i)
      postal->set_line(i, TextAt(r->lines[i]));
  }
  return DispatchOf(postal);
}

}  // namespace riviz
