// KrValueObject: the value objects' own interface ids and the number parts of their Value texts.
#include "values/kr_value_object.h"

#include "automation/bstr.h"
#include "automation/dispatch_error.h"
#include "automation/variant.h"

namespace riviz {

void* KrValueObject::FindInterface(REFIID iid) noexcept {
  if (iid == dispatch_table().identity().iid) return static_cast<IDispatch*>(this);
  return DispatchObject::FindInterface(iid);
}

std::int32_t KrValueObject::NumberPart(std::string_view part) {
  if (part.empty()) return 0;
  Variant text(part);
  Variant number;
  CheckHResult(text.ChangeType(VT_I4, &number));
  return number.get().lVal;
}

}  // namespace riviz
