// The search subsystem's records in the module's class registry and type library: the KrSearchScope and KrSearchMode enumerations.
//
// Threading: called once, at module start, before other threads read the library.
#pragma once

namespace riviz {

class ClassRegistry;
class TypeLibrary;

void RegisterSearchTypes(ClassRegistry& classes, TypeLibrary& library);

}  // namespace riviz
