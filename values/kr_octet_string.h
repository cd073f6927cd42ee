// KrOctetString (IKrOctetString): an octet-string value: its bytes, with a hexadecimal text form.
//
// Value reads as two upper-case hexadecimal digits per byte ("" for none)
// and is set from hexadecimal text by the lenient rule of hex_text.h.
//
// Ownership: reference counted; the object owns its copy of the bytes.
// Threading: the thread that created it (kr_value_object.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch_table.h"
#include "automation/object.h"
#include "automation/variant.h"
#include "values/kr_value_object.h"

namespace riviz {

inline constexpr IID kIID_IKrOctetString = {
    0xB1892FAF, 0x2C2C, 0x46E3, {0x93, 0xA8, 0x1F, 0x11, 0x4E, 0x08, 0x96, 0xB5}};

class KrOctetString final : public KrValueObject {
 public:
  enum : DISPID { kValueDefault = 0, kData = 1, kDataLength = 2, kValue = 3 };

  static const DispatchTable& Table();
  // A new octet string without bytes. Throws std::bad_alloc.
  static Ref<KrOctetString> Create();

  // Parts.
  const std::vector<std::uint8_t>& data() const noexcept { return data_; }
  void set_data(std::span<const std::uint8_t> bytes) { data_.assign(bytes.begin(), bytes.end()); }

  // IKrOctetString members (bound by Table()).
  Variant GetData() const;
  void SetData(const VARIANT& data);
  std::int32_t GetDataLength() const noexcept { return static_cast<std::int32_t>(data_.size()); }
  std::string GetValue() const;
  void SetValue(std::string_view text);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrOctetString();
  ~KrOctetString() override;

  std::vector<std::uint8_t> data_;
};

}  // namespace riviz
