// KrTypedName (IKrTypedName): a typed-name value: an entry name with a level and an interval.
//
// Value reads "Name, Level, Interval" and is parsed back in that order
// (comma_list.h); the name passes as it is, with no full-name conversion.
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

inline constexpr IID kIID_IKrTypedName = {
    0xCE616F0C, 0xD963, 0x47A9, {0xA9, 0x1B, 0x37, 0x69, 0x43, 0xA2, 0xE9, 0xD8}};

class KrTypedName final : public KrValueObject {
 public:
  enum : DISPID { kValueDefault = 0, kName = 1, kLevel = 2, kInterval = 3, kValue = 4 };

  static const DispatchTable& Table();
  // A new typed name: empty name, level and interval 0. Throws std::bad_alloc.
  static Ref<KrTypedName> Create();

  // Parts.
  const std::string& name() const noexcept { return name_; }
  void set_name(std::string_view name) { name_ = name; }
  std::int32_t level() const noexcept { return level_; }
  void set_level(std::int32_t level) noexcept { level_ = level; }
  std::int32_t interval() const noexcept { return interval_; }
  void set_interval(std::int32_t interval) noexcept { interval_ = interval; }

  // IKrTypedName members (bound by Table()).
  std::string GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  std::int32_t GetLevel() const noexcept { return level_; }
  void SetLevel(std::int32_t level) noexcept { level_ = level; }
  std::int32_t GetInterval() const noexcept { return interval_; }
  void SetInterval(std::int32_t interval) noexcept { interval_ = interval; }
  std::string GetValue() const;
  // Throws the conversion error of a level or interval part that is not a
  // number; the parts before it are set by then.
  void SetValue(std::string_view text);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrTypedName();
  ~KrTypedName() override;

  std::string name_;
  std::int32_t level_ = 0;
  std::int32_t interval_ = 0;
};

}  // namespace riviz
