// The type library description and lookups by name and GUID.
#include "automation/type_library.h"

#include <algorithm>
#include <new>

namespace riviz {

// Stores coclasses, dispatch tables and enumerations and finds them again by name or GUID with
// linear scans. The adders ask Taken before storing a record, so types of different kinds and the
// library's own id draw on one set of GUIDs. AddCoclass goes through AddInterface, which follows a
// table to its event table.
TypeLibrary& TypeLibrary::Module() {
  static TypeLibrary library(kRiVizLibIdentity);
  return library;
}

bool TypeLibrary::Taken(const GUID& guid) const noexcept {
  for (const CoclassInfo& c : coclasses_) {
    if (c.clsid == guid) return true;
  }
  for (const DispatchTable* t : interfaces_) {
    if (t->identity().iid == guid) return true;
  }
  for (const EnumInfo& e : enums_) {
    if (e.guid == guid) return true;
  }
  return guid == identity_.libid;
}

bool TypeLibrary::AddInterface(const DispatchTable& table) {
  // Tables are compared by address, so coclasses may share one; a different table with the same
  // IID is refused.
  bool known = std::find(interfaces_.begin(), interfaces_.end(), &table) != interfaces_.end();
  if (!known) {
    if (Taken(table.identity().iid)) return false;
    interfaces_.push_back(&table);
  }
  if (table.events()) return AddInterface(*table.events());
  return true;
}

bool TypeLibrary::AddCoclass(const CoclassInfo& coclass) {
  if (Taken(coclass.clsid)) return false;
  // A null table is allowed. The coclass record is stored last, so a refused interface leaves no
  // such record behind.
  if (coclass.table && !AddInterface(*coclass.table)) return false;
  coclasses_.push_back(coclass);
  return true;
}

bool TypeLibrary::AddEnum(const EnumInfo& enumeration) {
  if (Taken(enumeration.guid)) return false;
  enums_.push_back(enumeration);
  return true;
}

// Names match case-sensitively, and as the adders do not compare names, the first one added wins.
const CoclassInfo* TypeLibrary::FindCoclass(std::string_view name) const noexcept {
  for (const CoclassInfo& c : coclasses_) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

const EnumInfo* TypeLibrary::FindEnum(std::string_view name) const noexcept {
  for (const EnumInfo& e : enums_) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  // MakeTypeInfo reports lack of memory by throwing, which becomes an HRESULT here.
  try {
    for (const CoclassInfo& c : coclasses_) {
      if (c.clsid == guid) *out = MakeTypeInfo(c).Detach();
    }
    for (const DispatchTable* t : interfaces_) {
      if (t->identity().iid == guid) *out = MakeTypeInfo(*t).Detach();
    }
    for (const EnumInfo& e : enums_) {
      if (e.guid == guid) *out = MakeTypeInfo(e).Detach();
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return *out ? S_OK : TYPE_E_ELEMENTNOTFOUND;
}

}  // namespace riviz
