// KrEMailAddress (IKrEMailAddress): an e-mail address value: the address and its type.
//
// Value reads as the bare address for type 0, else "Address, Type", and is
// parsed back in that order (comma_list.h).
//
// Ownership: reference counted. Threading: the thread that created it
// (kr_value_object.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/dispatch_table.h"
#include "automation/object.h"
#include "values/kr_value_object.h"

namespace riviz {

inline constexpr IID kIID_IKrEMailAddress = {
    0x0B8DF87A, 0x890A, 0x472B, {0x97, 0x35, 0xD1, 0x51, 0x22, 0x02, 0xAB, 0xB8}};

class KrEMailAddress final : public KrValueObject {
 public:
  enum : DISPID { kValueDefault = 0, kValue = 1, kAddress = 2, kType = 3 };

  static const DispatchTable& Table();
  // A new address: empty, type 0. Throws std::bad_alloc.
  static Ref<KrEMailAddress> Create();

  // Parts.
  const std::string& address() const noexcept { return address_; }
  void set_address(std::string_view address) { address_ = address; }
  std::int32_t type() const noexcept { return type_; }
  void set_type(std::int32_t type) noexcept { type_ = type; }

  // IKrEMailAddress members (bound by Table()).
  std::string GetValue() const;
  // Throws the conversion error of a type part that is not a number; the
  // address is set by then.
  void SetValue(std::string_view text);
  std::string GetAddress() const { return address_; }
  void SetAddress(std::string_view address) { address_ = address; }
  std::int32_t GetType() const noexcept { return type_; }
  void SetType(std::int32_t type) noexcept { type_ = type; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrEMailAddress();
  ~KrEMailAddress() override;

  std::string address_;
  std::int32_t type_ = 0;
};

}  // namespace riviz
