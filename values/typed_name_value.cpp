// TypedNameValue: KrTypedName objects to and from the typed-name record.
#include "values/typed_name_value.h"

#include "dircli/include/kr_dircli.h"
#include "values/kr_typed_name.h"

namespace riviz {

// Packs a KrTypedName's name, level and interval into one block and unpacks them again. The record
// is allocated first so that it sits at offset 0, where RecordAs looks for it.
void TypedNameValue::SetFromVariant(const VARIANT& value) {
  Ref<KrTypedName> typed = ObjectOf<KrTypedName>(value);
  ClearBuffer();
  std::uint32_t record = OffsetOf(Allocate(sizeof(KrTypedNameRecord)));
  char* name = AppendString(typed->name());
  // AppendString may have moved the block, so the record's address is taken again from its offset.
  auto* r = At<KrTypedNameRecord>(record);
  Link(&r->objectName, name);
  r->level = static_cast<std::uint32_t>(typed->level());
  r->interval = static_cast<std::uint32_t>(typed->interval());
}

Variant TypedNameValue::GetVariant() const {
  Ref<KrTypedName> typed = KrTypedName::Create();
  if (const auto* r = RecordAs<KrTypedNameRecord>()) {
    typed->set_name(TextAt(r->objectName));
    typed->set_level(static_cast<std::int32_t>(r->level));
    typed->set_interval(static_cast<std::int32_t>(r->interval));
  }
  return DispatchOf(typed);
}

}  // namespace riviz
