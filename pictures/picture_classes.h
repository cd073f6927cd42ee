// The pictures subsystem's records for the module: its types in the type library and the cache's pictures factory.
//
// Threading: call while the module starts, before other threads use the
// library or the cache (RegisterModuleClasses does).
#pragma once

namespace riviz {

class TypeLibrary;

// Adds the coclasses KrPictures and KrPicture and the interface IPictureDisp
// to library, and registers KrPictures as the cache's factory of pictures.
// Nothing of the subsystem is creatable by ProgID. Records already there are
// left as they are, so a second call adds nothing.
void RegisterPictureClasses(TypeLibrary& library);

}  // namespace riviz
