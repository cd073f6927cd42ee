// GUIDs and IUnknown, the root of every automation interface.
//
// Interfaces are C++ abstract classes with the automation method order.
// Ownership: a pointer returned through an [out] parameter carries one
// reference that the receiver releases; an [in] pointer is borrowed for the call.
// Threading: AddRef/Release are atomic in every implementation of this project
// and may be called from any thread; every other method belongs to the thread
// that created the object (see object.h).
#pragma once

#include <cstdint>
#include <string>

#include "automation/hresult.h"

namespace riviz {

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& g);
// Parses the form above (braces optional); false when it is not a GUID.
bool GuidFromString(std::string_view text, GUID* out);

inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

}  // namespace riviz
