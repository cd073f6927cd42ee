// PropertyExchange: versions and text properties in both directions.
#include "platform/property_exchange.h"

namespace riviz {

// Carries a version and named texts into a bag when saving and out of it when loading; a version
// that differs on loading only gives false and stops nothing.
bool PropertyExchange::ExchangeVersion(std::uint32_t version) {
  if (!IsLoading()) {
    bag_.set_version(version);
    return true;
  }
  return bag_.version() == version;
}

bool PropertyExchange::ExchangeText(std::string_view name, std::string* value,
                                    std::string_view default_value) {
  if (!IsLoading()) return bag_.Set(name, Variant(std::string_view(*value)));
  const Variant* stored = bag_.Find(name);
  if (stored && stored->vt() == VT_BSTR) {
    *value = std::string(stored->bstr_view());
    return true;
  }
  // The conversion goes into a separate Variant, so the bag keeps its own type: a stored i4 of 3
  // is handed out as "3" and stays an i4.
  Variant text;
  if (stored && SUCCEEDED(stored->ChangeType(VT_BSTR, &text))) {
    *value = std::string(text.bstr_view());
    return true;
  }
  *value = std::string(default_value);
  return false;
}

}  // namespace riviz
