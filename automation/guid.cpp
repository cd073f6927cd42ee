// GUID text form.
#include <cstdio>

#include "automation/unknown.h"

namespace riviz {

// Converts GUIDs to and from their 36-character hexadecimal text; writing always adds braces and
// uses upper case, while reading takes either case, with or without braces.
std::string GuidToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool GuidFromString(std::string_view text, GUID* out) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  // From here every index used below is in range, so neither the dash checks nor hex tests the
  // length again.
  if (text.size() != 36) return false;
  auto hex = [&](std::size_t pos, int digits, std::uint64_t* v) {
    *v = 0;
    for (int i = 0; i < digits; ++i) {
      char c = text[pos + i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      *v = (*v << 4) | static_cast<std::uint64_t>(d);
    }
    return true;
  };
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  std::uint64_t a, b, c, d, e;
  if (!hex(0, 8, &a) || !hex(9, 4, &b) || !hex(14, 4, &c) || !hex(19, 4, &d) || !hex(24, 12, &e))
    return false;
  // Filled only after all five groups parsed, so *out keeps its old value on failure.
  GUID g{};
  g.Data1 = static_cast<std::uint32_t>(a);
  g.Data2 = static_cast<std::uint16_t>(b);
  g.Data3 = static_cast<std::uint16_t>(c);
  g.Data4[0] = static_cast<std::uint8_t>(d >> 8);
  g.Data4[1] = static_cast<std::uint8_t>(d);
  // The last group holds six bytes, highest first: i = 0 shifts by 40 and i = 5 by 0.
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(e >> (40 - 8 * i));
  *out = g;
  return true;
}

}  // namespace riviz
