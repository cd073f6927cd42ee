// The schema objects' class and type library records, and the cache factories of layouts and field types, added in one place.
#include "schema/schema_classes.h"

#include "automation/class_registry.h"
#include "automation/type_library.h"
#include "core/riviz_cache.h"
#include "schema/kr_field.h"
#include "schema/kr_field_type.h"
#include "schema/kr_field_types.h"
#include "schema/kr_fields.h"
#include "schema/kr_layout.h"
#include "schema/kr_layouts.h"

namespace riviz {
namespace {

Ref<IDispatch> MakeLayouts(const std::string& tree) { return KrLayouts::Create(tree); }

Ref<IDispatch> MakeFieldTypes(const std::string& tree) { return KrFieldTypes::Create(tree); }

}  // namespace

void RegisterSchemaClasses(ClassRegistry& classes, TypeLibrary& library) {
  // Add refuses a ProgID or class id already taken, so a second call adds nothing.
  static_cast<void>(classes.Add(KrFieldType::ClassRecord()));
  static_cast<void>(classes.Add(KrField::ClassRecord()));
  static_cast<void>(classes.Add(KrLayout::ClassRecord()));
  library.AddCoclass(KrFieldType::Coclass());
  library.AddCoclass(KrFieldTypes::Coclass());
  library.AddCoclass(KrField::Coclass());
  library.AddCoclass(KrFields::Coclass());
  library.AddCoclass(KrLayout::Coclass());
  library.AddCoclass(KrLayouts::Coclass());
  RiVizCache::SetFactory(CacheKind::kLayouts, &MakeLayouts);
  RiVizCache::SetFactory(CacheKind::kFieldTypes, &MakeFieldTypes);
}

}  // namespace riviz
