// The value objects' records for the module: their classes by ProgID and their types in the type library.
//
// Threading: call while the module starts, before other threads use the
// registry or the library (RegisterModuleClasses does).
#pragma once

namespace riviz {

class ClassRegistry;
class TypeLibrary;

// Adds the nine value objects to classes ("RiVizLib.KrACL", ...,
// "RiVizLib.KrTypedName") and, KrHold excepted, their coclasses and
// interfaces to library, with the enumerations KrPrivileges,
// KrNetAddressType and KrNameSpaceType. Records already there are left as
// they are, so a second call adds nothing. Throws std::bad_alloc.
void RegisterValueClasses(ClassRegistry& classes, TypeLibrary& library);

}  // namespace riviz
