// The object model's door for hosts that link it in: register its classes, and let go of what it keeps.
//
// A host linked with the object model (the riviz command, the Python package) calls
// RegisterModuleClasses() before its first CreateObject and talks to every object through the
// class registry and IDispatch after that, as a host of libriviz.so does through the
// module's exports; the control's siting and stored properties are the interfaces of
// platform/ that it answers in QueryInterface (ISitedControl, IStoredProperties).
// ReleaseModuleCache() drops the collections the module keeps for reuse, which hold their
// controls; EndModule() does that and lets go of the module's own cache reference too, so
// everything can end before the process does.
//
// Threading: the host's thread (the cache belongs to the thread that made it).
#pragma once

#include <cstdint>
#include <string_view>

namespace riviz {

// The control's ProgID, for CreateObject.
inline constexpr std::string_view kRiVizCtrlProgId = "RiVizLib.RiVizCtrl.1";
// The version written with the stored properties; a state of any other version is read and
// dropped, so a host that starts a new control loads an empty state of this one.
inline constexpr std::uint32_t kRiVizExchangeVersion = 0x20000;

// Adds the module's classes and types to ClassRegistry::Module() and
// TypeLibrary::Module(); only the first call does anything.
void RegisterModuleClasses();
// Drops every kept collection; the cache itself stays while a control holds it.
void ReleaseModuleCache() noexcept;
// ReleaseModuleCache() and the end of the module's reference on its cache.
void EndModule() noexcept;

}  // namespace riviz
