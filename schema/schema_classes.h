// The schema objects' records for the module: the "new" objects by ProgID, the types in the type library, and the cache's layouts and field types factories.
//
// Threading: call while the module starts, before other threads use the
// registry, the library or the cache (RegisterModuleClasses does).
#pragma once

namespace riviz {

class ClassRegistry;
class TypeLibrary;

// Adds "RiVizLib.KrFieldType", "RiVizLib.KrField" and "RiVizLib.KrLayout" to
// classes; the coclasses KrFieldType, KrFieldTypes, KrFieldDescription,
// KrFieldDescriptions, KrLayoutDescription and KrLayoutDescriptions to
// library; and registers KrLayouts and KrFieldTypes as the cache's factories
// of their kinds. Records already there are left as they are, so a second
// call adds nothing. Throws std::bad_alloc.
void RegisterSchemaClasses(ClassRegistry& classes, TypeLibrary& library);

}  // namespace riviz
