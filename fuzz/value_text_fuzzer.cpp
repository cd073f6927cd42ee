// Fuzz target: the Value texts of the structured value objects, parsed and written back.
//
// Input: one text, given to the Value of every object that reads one. A text either
// parses or raises a number part's conversion error; a parsed object's Value parses
// again to the same Value. The network address, whose Value is only written, gets the
// input as its type (first four bytes) and data (the rest).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "automation/dispatch_error.h"
#include "fuzz/require.h"
#include "values/kr_acl.h"
#include "values/kr_email_address.h"
#include "values/kr_hold.h"
#include "values/kr_net_address.h"
#include "values/kr_octet_string.h"
#include "values/kr_path.h"
#include "values/kr_postal_address.h"
#include "values/kr_time_stamp.h"
#include "values/kr_typed_name.h"

namespace {

using riviz_fuzz::Require;
using namespace riviz;

template <class T>
void CheckText(std::string_view text) {
  Ref<T> object = T::Create();
  try {
    object->SetValue(text);
  } catch (const DispatchError& e) {
    Require(e.bare() && (e.code() == DISP_E_TYPEMISMATCH || e.code() == DISP_E_OVERFLOW));
    return;
  }
  std::string written = object->GetValue();
  Ref<T> again = T::Create();
  again->SetValue(written);
  Require(again->GetValue() == written);
}

void CheckNetAddress(std::span<const std::uint8_t> bytes) {
  Ref<KrNetAddress> address = KrNetAddress::Create();
  std::int32_t type = 0;
  if (bytes.size() >= sizeof type) {
    std::memcpy(&type, bytes.data(), sizeof type);
    bytes = bytes.subspan(sizeof type);
  }
  address->set_type(type);
  address->set_data(bytes);
  std::string text = address->GetValue();
  // A label, then the data: dotted for an IP address, hexadecimal digits otherwise.
  std::size_t colon = text.find(": ");
  Require(colon != std::string::npos && colon > 0);
  std::string_view data = std::string_view(text).substr(colon + 2);
  if (type == AT_IP && bytes.size() == 4) {
    Require(!data.empty());
  } else {
    std::size_t digits = 0;
    for (char c : data) digits += c != ':';
    Require(digits == 2 * bytes.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckText<KrACL>(text);
  CheckText<KrEMailAddress>(text);
  CheckText<KrHold>(text);
  CheckText<KrOctetString>(text);
  CheckText<KrPath>(text);
  CheckText<KrPostalAddress>(text);
  CheckText<KrTimeStamp>(text);
  CheckText<KrTypedName>(text);
  CheckNetAddress(std::span(data, size));
  return 0;
}
