// PropertyBag: a control's stored properties (name -> value, with the exchange version) and their file.
//
// File format (UTF-8 text, one item per line, "\n" line ends):
//
//   RiVizProperties 1
//   version 0x00020000
//   bstr FullName=KTR:\\TREE\\Acme
//   bstr Filters=User,Group
//   i4 Count=3
//
// The first line names the format, the second the exchange version (hexadecimal,
// "0x" and up to 8 digits). Each further line is "<type> <name>=<value>", with
// types empty, null, bool (true/false), i2, i4 (decimal), r8 (shortest text that
// reads back to the same double) and bstr. Names and values escape "\" as "\\",
// line feed, carriage return and tab as "\n", "\r", "\t", and every other byte
// below 0x20 and 0x7F as "\xHH"; names also escape " " and "=" as "\x20" and
// "\x3D". Anything else (an unknown type or escape, a number out of range, a
// name twice, a missing header) makes the file malformed.
//
// Saving writes a new file beside the target and renames it over the target, so
// a reader sees the old file or the new one, never a part; the file has mode 0600.
// Loading builds the new contents aside and takes them only when the whole file
// is good: a malformed or unreadable file changes nothing.
// Threading: a bag belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "automation/variant.h"

namespace riviz {

class PropertyBag {
 public:
  PropertyBag() = default;
  PropertyBag(const PropertyBag&) = delete;
  PropertyBag& operator=(const PropertyBag&) = delete;
  PropertyBag(PropertyBag&&) = default;
  PropertyBag& operator=(PropertyBag&&) = default;

  // VT_EMPTY, VT_NULL, VT_BOOL, VT_I2, VT_I4, VT_R8 and VT_BSTR can be stored.
  static bool IsStorable(VARTYPE vt);

  std::uint32_t version() const { return version_; }
  void set_version(std::uint32_t version) { version_ = version; }

  // The stored value, or null. Names compare exactly.
  const Variant* Find(std::string_view name) const;
  // Stores value under name, replacing what was there. False, and the bag
  // unchanged, for an empty name or a type that cannot be stored.
  bool Set(std::string_view name, Variant value);
  bool Remove(std::string_view name);
  std::vector<std::string> Names() const;  // in byte order
  std::size_t size() const { return values_.size(); }
  void Clear();

  // The file text (the format above) and its reading; FromText leaves the bag
  // unchanged and describes the fault ("line 3: unknown type 'x'") when it fails.
  std::string ToText() const;
  [[nodiscard]] bool FromText(std::string_view text, std::string* error = nullptr);

  [[nodiscard]] bool SaveToFile(const std::string& path, std::string* error = nullptr) const;
  [[nodiscard]] bool LoadFromFile(const std::string& path, std::string* error = nullptr);

 private:
  std::uint32_t version_ = 0;
  std::map<std::string, Variant, std::less<>> values_;
};

}  // namespace riviz
