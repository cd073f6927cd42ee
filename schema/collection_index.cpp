// Reading a schema collection's index as a name or a position.
#include "schema/collection_index.h"

#include "automation/dispatch_error.h"
#include "automation/dispatch_table.h"
#include "automation/framework_errors.h"
#include "dircli/include/ascii_text.h"

namespace riviz {

// Turns a host's index argument into a name or a position, and checks a position against a list of
// names. The variant's type alone decides: the text "3" is a name, while the number 3 is a
// position.
CollectionIndex ReadCollectionIndex(const VARIANT& index) {
  VARIANT value = DerefArgument(index);
  CollectionIndex out;
  if (value.vt == VT_BSTR) {
    out.by_name = true;
    out.name = std::string(BstrView(value.bstrVal));
    return out;
  }
  Variant position;
  CheckHResult(VariantChangeType(position.ptr(), &value, 0, VT_I4));
  out.position = position.get().lVal;
  return out;
}

const std::string& NameAtPosition(const std::vector<std::string>& names, std::int32_t position) {
  // With three names, 0 to 2 pass; an empty list refuses every position.
  if (position < 0 || static_cast<std::size_t>(position) >= names.size()) {
    ThrowFrameworkError(FrameworkError::kBadIndex);
  }
  return names[static_cast<std::size_t>(position)];
}

std::string LoweredName(std::string_view name) { return ascii::Lowered(name); }

}  // namespace riviz
