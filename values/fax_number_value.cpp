// FaxNumberValue: the number text to and from the facsimile number record.
#include "values/fax_number_value.h"

#include "dircli/include/kr_dircli.h"

namespace riviz {

void FaxNumberValue::SetFromVariant(const VARIANT& value) {
  std::string text = RequireText(value);
  ClearBuffer();
  std::uint32_t record = OffsetOf(Allocate(sizeof(KrFaxNumberRecord)));
  char* number = AppendString(text);
  auto* fax = At<KrFaxNumberRecord>(record);
  Link(&fax->number, number);
  fax->bitCount = 0;
  fax->bits = nullptr;
}

Variant FaxNumberValue::GetVariant() const {
  const auto* fax = RecordAs<KrFaxNumberRecord>();
  return Variant(fax ? TextAt(fax->number) : std::string_view());
}

}  // namespace riviz
