// TypeLibrary: the description of a module's types (identity, coclasses, interfaces, enumerations).
//
// The module's library is TypeLibrary::Module(), which carries the identity
// of RiVizLib; each subsystem adds its coclasses, interfaces and
// enumerations to it when the module starts, and registration
// (registration.h) writes its identity. Tests build libraries of their own.
//
// Ownership: the library keeps copies of coclass and enumeration records and
// pointers to dispatch tables, which must outlive it (function-local
// statics do). Records stay where they are once added, so type information
// made from them stays valid. Threading: fill a library before other threads
// use it; after that it is only read and any thread may read it.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "automation/dispatch_table.h"
#include "automation/type_info.h"

namespace riviz {

struct LibraryIdentity {
  const char* name;
  GUID libid;
  std::uint16_t major;
  std::uint16_t minor;
  LCID lcid;
  const char* help_string;
  const char* help_file;
};

// RiVizLib 2.0: its identifiers are fixed once and never change.
inline constexpr LibraryIdentity kRiVizLibIdentity = {
    "RiVizLib", {0x32C67018, 0x4224, 0x44D8, {0xA3, 0x18, 0xDF, 0x7A, 0x85, 0x3C, 0x5D, 0xC9}},
    2,          0,
    1033,       "Talvane Directory Control",
    "riviz.hlp"};

class TypeLibrary {
 public:
  explicit TypeLibrary(LibraryIdentity identity) : identity_(identity) {}
  TypeLibrary(const TypeLibrary&) = delete;
  TypeLibrary& operator=(const TypeLibrary&) = delete;

  // The module's library, RiVizLib.
  static TypeLibrary& Module();

  const LibraryIdentity& identity() const noexcept { return identity_; }

  // Each returns false (and adds nothing) when the GUID is already taken by
  // another type of the library. AddCoclass also adds the coclass's
  // interface and its event interface; AddInterface adds a table's event
  // interface with it.
  bool AddCoclass(const CoclassInfo& coclass);
  bool AddInterface(const DispatchTable& table);
  bool AddEnum(const EnumInfo& enumeration);

  const std::deque<CoclassInfo>& coclasses() const noexcept { return coclasses_; }
  const std::vector<const DispatchTable*>& interfaces() const noexcept { return interfaces_; }
  const std::deque<EnumInfo>& enums() const noexcept { return enums_; }

  const CoclassInfo* FindCoclass(std::string_view name) const noexcept;
  const EnumInfo* FindEnum(std::string_view name) const noexcept;
  // Type information of any type of the library by its GUID;
  // TYPE_E_ELEMENTNOTFOUND when none has it.
  HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) const;

 private:
  bool Taken(const GUID& guid) const noexcept;

  LibraryIdentity identity_;
  std::deque<CoclassInfo> coclasses_;
  std::vector<const DispatchTable*> interfaces_;
  std::deque<EnumInfo> enums_;
};

}  // namespace riviz
