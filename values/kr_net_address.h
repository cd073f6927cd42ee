// KrNetAddress (IKrNetAddress): a network address value: an address type and its bytes, with a read-only text form.
//
// Value reads as a label for the type ("TCP/IP: ", "IPX: ", ..., or the type
// number and ": ") followed by the data: an IP address of four bytes as
// dotted decimals, an IPX address of twelve bytes as network:node:socket in
// hexadecimal, any other data as two hexadecimal digits per byte.
//
// Ownership: reference counted; the object owns its copy of the bytes.
// Threading: the thread that created it (kr_value_object.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "automation/dispatch_table.h"
#include "automation/object.h"
#include "automation/variant.h"
#include "values/kr_value_object.h"

namespace riviz {

// Address types (the type library's enumeration KrNetAddressType).
enum KrNetAddressType : std::int32_t {
  AT_IPX = 0,
  AT_IP = 1,
  AT_SDLC = 2,
  AT_TOKENRING_ETHERNET = 3,
  AT_OSI = 4,
  AT_APPLETALK = 5,
  AT_NETBEUI = 6,
  AT_SOCKADDR = 7,
  AT_UDP = 8,
  AT_TCP = 9,
  AT_UDP6 = 10,
  AT_TCP6 = 11,
  AT_COUNT = 13,
};

inline constexpr IID kIID_IKrNetAddress = {
    0x607CFAF8, 0xC032, 0x4B71, {0x9F, 0xE8, 0x0E, 0x6A, 0xAA, 0xFC, 0x96, 0xF6}};

class KrNetAddress final : public KrValueObject {
 public:
  enum : DISPID { kValueDefault = 0, kDataLength = 1, kValue = 2, kType = 3, kData = 4 };

  static const DispatchTable& Table();
  // A new address: type 0, no bytes. Throws std::bad_alloc.
  static Ref<KrNetAddress> Create();

  // Parts. The type is kept as given, known to KrNetAddressType or not.
  std::int32_t type() const noexcept { return type_; }
  void set_type(std::int32_t type) noexcept { type_ = type; }
  const std::vector<std::uint8_t>& data() const noexcept { return data_; }
  void set_data(std::span<const std::uint8_t> bytes) { data_.assign(bytes.begin(), bytes.end()); }

  // IKrNetAddress members (bound by Table()).
  std::int32_t GetDataLength() const noexcept { return static_cast<std::int32_t>(data_.size()); }
  std::string GetValue() const;
  std::int32_t GetType() const noexcept { return type_; }
  void SetType(std::int32_t type) noexcept { type_ = type; }
  Variant GetData() const;
  void SetData(const VARIANT& data);

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  KrNetAddress();
  ~KrNetAddress() override;

  std::int32_t type_ = 0;
  std::vector<std::uint8_t> data_;
};

}  // namespace riviz
