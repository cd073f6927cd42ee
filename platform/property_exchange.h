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
// state apart (ExchangeVersion's result, GetVersion()). A host that holds only
// the control's IDispatch runs the exchange through IStoredProperties, which
// the control answers in QueryInterface.
// Ownership: the exchange borrows the bag for its lifetime. Threading: the
// control's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/dispatch.h"
#include "automation/object.h"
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

inline constexpr IID IID_IStoredProperties = {
    0xF761501F, 0x1C86, 0x4E88, {0x8C, 0x65, 0x01, 0x4A, 0x2A, 0xDE, 0x2A, 0x25}};

// A control's stored properties, loaded from or saved to a bag by the
// control's own exchange routine. An error the exchange raises comes back as
// the control's Invoke would return it: DISP_E_EXCEPTION with *excep filled
// (when excep is not null; its BSTRs are the caller's), or a bare HRESULT.
// RPC_E_WRONG_THREAD from a thread other than the control's, which then
// leaves the control and the bag untouched.
class IStoredProperties : public IUnknown {
 public:
  // The bag is only read.
  virtual HRESULT LoadProperties(PropertyBag& bag, EXCEPINFO* excep) = 0;
  // The bag takes the exchange version and the stored values.
  virtual HRESULT SaveProperties(PropertyBag& bag, EXCEPINFO* excep) = 0;
};

template <>
struct InterfaceTraits<IStoredProperties> {
  static constexpr const IID& iid = IID_IStoredProperties;
  using Parent = IUnknown;
};

}  // namespace riviz
