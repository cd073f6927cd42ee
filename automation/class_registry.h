// ClassRegistry: the creatable classes of a module by ProgID and class id, class factories, and the unload rule.
//
// The module's classes are registered once at module start in
// ClassRegistry::Module(); CreateObject("RiVizLib.KrLayout") then makes one.
// ProgIDs match without regard to case, as the platform's lookup does; a
// class id in text form ("{...}") is accepted wherever a ProgID is.
//   - unknown ProgID: CO_E_CLASSSTRING; unknown class id: REGDB_E_CLASSNOTREG
//     (CreateObject) or CLASS_E_CLASSNOTAVAILABLE (DllGetClassObject);
//   - a class whose construction throws a DispatchError reports it as
//     Invoke would: DISP_E_EXCEPTION with the EXCEPINFO, or its bare HRESULT.
// DllCanUnloadNow answers S_OK only when no object of the process is alive
// (LiveObjectCount) and no factory holds a LockServer lock.
//
// Ownership: an object or factory returned through an [out] parameter
// carries one reference. Threading: the registry is locked; objects belong
// to the thread that creates them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"

namespace riviz {

inline constexpr IID IID_IClassFactory = {
    0x9B92F3A6, 0x5307, 0x49F8, {0x9B, 0x76, 0xFC, 0x6E, 0x49, 0xB3, 0x1F, 0xA1}};

class IClassFactory : public IUnknown {
 public:
  // outer must be null: objects do not aggregate (CLASS_E_NOAGGREGATION).
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  // Keeps the module from unloading while locks are held.
  virtual HRESULT LockServer(bool lock) = 0;
};

template <>
struct InterfaceTraits<IClassFactory> {
  static constexpr const IID& iid = IID_IClassFactory;
  using Parent = IUnknown;
};

// Makes a new object with one reference; may throw DispatchError or std::bad_alloc.
using CreateFunction = Ref<IDispatch> (*)();

struct ClassInfo {
  const char* name;  // "CRiVizCtrl"
  CLSID clsid;
  const char* prog_id;  // "RiVizLib.RiVizCtrl.1"
  CreateFunction create;
  // What registration writes (registration.h).
  const char* user_type_name = nullptr;
  std::uint32_t misc_status = 0;
  const char* threading = "Apartment";
  std::int32_t toolbox_bitmap = 0;           // bitmap resource id; 0: none
  std::vector<std::string> categories = {};  // component categories, by name
  bool control = false;
  bool property_page = false;
};

class ClassRegistry {
 public:
  ClassRegistry() = default;
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  // The module's classes.
  static ClassRegistry& Module();

  // E_INVALIDARG for a record without a name, ProgID or create function, or
  // whose ProgID (without regard to case) or class id is already taken.
  HRESULT Add(ClassInfo info);
  // False when no class has that id.
  bool Remove(const CLSID& clsid);
  std::vector<ClassInfo> Classes() const;

  HRESULT CreateObject(std::string_view prog_id, IDispatch** out, EXCEPINFO* excep = nullptr) const;
  HRESULT CreateInstance(const CLSID& clsid, REFIID iid, void** out,
                         EXCEPINFO* excep = nullptr) const;
  HRESULT GetClassObject(const CLSID& clsid, REFIID iid, void** out) const;

 private:
  struct Entry {
    std::string name;
    CLSID clsid;
    CreateFunction create;
  };
  bool FindByProgId(std::string_view prog_id, Entry* out) const;
  bool FindByClsid(const CLSID& clsid, Entry* out) const;

  mutable std::mutex mutex_;
  std::vector<ClassInfo> classes_;
};

// The module's entry points, over ClassRegistry::Module().
HRESULT CreateObject(std::string_view prog_id, IDispatch** out, EXCEPINFO* excep = nullptr);
HRESULT DllGetClassObject(const CLSID& clsid, REFIID iid, void** out);
HRESULT DllCanUnloadNow();

}  // namespace riviz
