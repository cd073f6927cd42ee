// KrHold (IKrHold): a hold value: an entry name and an amount. Creatable, but no field yields or accepts it.
//
// Value reads "Name, Amount" and is parsed back in that order
// (comma_list.h). The class is not in the type library.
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

inline constexpr IID kIID_IKrHold = {
    0xDB826F1E, 0x9498, 0x47F5, {0xA9, 0xF6, 0x42, 0x62, 0xE4, 0xDC, 0x8F, 0xE5}};

class KrHold final : public KrValueObject {
 public:
  enum : DISPID { kValueDefault = 0, kName = 1, kAmount = 2, kValue = 3 };

  static const DispatchTable& Table();
  // A new hold: empty name, amount 0. Throws std::bad_alloc.
  static Ref<KrHold> Create();

  // Parts.
  const std::string& name() const noexcept { return name_; }
  void set_name(std::string_view name) { name_ = name; }
  std::int32_t amount() const noexcept { return amount_; }
  void set_amount(std::int32_t amount) noexcept { amount_ = amount; }

  // IKrHold members (bound by Table()).
  std::string GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  std::int32_t GetAmount() const noexcept { return amount_; }
  void SetAmount(std::int32_t amount) noexcept { amount_ = amount; }
  std::string GetValue() const;
  // Throws the conversion error of an amount part that is not a number;
  // the name is set by then.
  void SetValue(std::string_view text);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrHold();
  ~KrHold() override;

  std::string name_;
  std::int32_t amount_ = 0;
};

}  // namespace riviz
