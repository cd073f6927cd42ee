// KrNetAddress: the network address object's table, its labelled text form and its Data property.
#include "values/kr_net_address.h"

#include <string_view>

#include "automation/hex_text.h"
#include "values/byte_array.h"

namespace riviz {

namespace {

// Holds an address type with raw bytes and renders both as labelled text for automation callers.
// The type picks the label, and type and byte count together pick the layout of the data. The text
// has no setter in the table, so changes go through Type and Data, which are set independently and
// not checked against each other.
std::string Label(std::int32_t type) {
  switch (type) {
    case AT_IPX: return "IPX: ";
    case AT_IP: return "TCP/IP: ";
    case AT_SDLC: return "SDLC: ";
    case AT_TOKENRING_ETHERNET: return "Ethernet/Tokenring: ";
    case AT_OSI: return "OSI: ";
    case AT_APPLETALK: return "AppleTalk: ";
    // Types without a label of their own, such as AT_UDP, show their number: 8 gives "8: ".
    default: return std::to_string(type) + ": ";
  }
}

}  // namespace

const DispatchTable& KrNetAddress::Table() {
  using C = KrNetAddress;
  // clang-format off
  static const DispatchTable table(
      {"KrNetAddress", "IKrNetAddress", kIID_IKrNetAddress, "A network address"},
      {{kValueDefault, "_Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kDataLength, "DataLength", MemberKind::kGet, VT_I4, Bind<&C::GetDataLength>()},
       {kValue, "Value", MemberKind::kGet, VT_BSTR, Bind<&C::GetValue>()},
       {kType, "Type", MemberKind::kGet, VT_I4, Bind<&C::GetType>(), {}, 0, nullptr,
        "KrNetAddressType"},
       {kType, "Type", MemberKind::kPut, VT_I4, Bind<&C::SetType>(), {}, 0, nullptr,
        "KrNetAddressType"},
       {kData, "Data", MemberKind::kGet, VT_VARIANT, Bind<&C::GetData>()},
       {kData, "Data", MemberKind::kPut, VT_VARIANT, Bind<&C::SetData>()}});
  // clang-format on
  return table;
}

Ref<KrNetAddress> KrNetAddress::Create() { return MakeRef<KrNetAddress>(); }

KrNetAddress::KrNetAddress() : KrValueObject(Table()) {}
KrNetAddress::~KrNetAddress() = default;

std::string KrNetAddress::GetValue() const {
  std::string text = Label(type_);
  std::span<const std::uint8_t> bytes(data_);
  if (type_ == AT_IP && bytes.size() == 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) text += '.';
      text += std::to_string(bytes[i]);
    }
  } else if (type_ == AT_IPX && bytes.size() == 12) {
    // network (4 bytes), node (6) and socket (2)
    text += FormatHexBytes(bytes.subspan(0, 4));
    text += ':';
    text += FormatHexBytes(bytes.subspan(4, 6));
    text += ':';
    text += FormatHexBytes(bytes.subspan(10, 2));
  } else {
    // Also reached by IP and IPX data of another length, so the fixed offsets above are used only
    // when the bytes exist.
    text += FormatHexBytes(bytes);
  }
  return text;
}

Variant KrNetAddress::GetData() const { return BytesToVariant(data_); }

// Replaces the bytes and leaves the type alone; if the conversion throws, the old bytes remain.
void KrNetAddress::SetData(const VARIANT& data) { data_ = BytesFromVariant(data); }

}  // namespace riviz
