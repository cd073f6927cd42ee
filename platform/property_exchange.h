// PropertyExchange: one pass over a control's stored properties, loading from or saving to a bag.
//
// A control writes one exchange routine and runs it both ways:
//
//   void DoPropExchange(PropertyExchange& px) {
//     px.ExchangeVersion(0x20000);
//     px.ExchangeText("FullName", &full_name_, "");
//   }
//
// Saving, every call writes into the bag. Loading, every call reads from it; the
// stored version shows what wrote the state, so a routine can treat an older
// state apart (ExchangeVersion's result, GetVersion()).
// Ownership: the exchange borrows the bag for its lifetime. Threading: the
// control's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/property_bag.h"

namespace riviz {

class PropertyExchange {
 public:
  enum class Direction { kLoading, kSaving };

  PropertyExchange(PropertyBag& bag, Direction direction) : bag_(bag), direction_(direction) {}
  PropertyExchange(const PropertyExchange&) = delete;
  PropertyExchange& operator=(const PropertyExchange&) = delete;

  bool IsLoading() const { return direction_ == Direction::kLoading; }

  // Saving: the bag takes `version`. Loading: the stored version is compared with
  // it. True when the state has this version (always when saving).
  bool ExchangeVersion(std::uint32_t version);
  // The stored version when loading; when saving, the version given to ExchangeVersion.
  std::uint32_t GetVersion() const { return bag_.version(); }

  // Saving: stores *value as text under name. Loading: *value becomes the stored
  // value as text (another stored type is converted by the automation rules), or
  // default_value when the name is absent or cannot be taken as text. Returns
  // true when the value was stored (saving; false only for an empty name) or
  // when the stored value was used (loading).
  bool ExchangeText(std::string_view name, std::string* value, std::string_view default_value);

 private:
  PropertyBag& bag_;
  Direction direction_;
};

}  // namespace riviz
