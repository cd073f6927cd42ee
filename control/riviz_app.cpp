// The module object: start and end, and the module's class and type library records.
#include "control/riviz_app.h"

#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "automation/class_registry.h"
#include "automation/type_library.h"
#include "control/riviz_ctrl.h"
#include "core/riviz_cache.h"
#include "pages/page_classes.h"
#include "pictures/picture_classes.h"
#include "resources/string_table.h"
#include "schema/kr_syntax_ids.h"
#include "schema/schema_classes.h"
#include "search/search_registration.h"
#include "values/value_object_classes.h"

namespace riviz {

CRiVizApp& CRiVizApp::Instance() {
  static CRiVizApp app;
  return app;
}

CRiVizApp::~CRiVizApp() {
  // The process is ending: the cache's window and timer belong to a thread
  // whose queue may already be gone, so its reference is left unreleased.
  static_cast<void>(cache_.Detach());
}

void CRiVizApp::Start() {
  RegisterModuleClasses();
  if (!cache_) cache_ = RiVizCache::Create();
}

void CRiVizApp::Stop() {
  // Cached collections hold their controls and the controls hold the cache:
  // dropping the nodes first breaks that ring so everything can end.
  if (cache_) cache_->Clear();
  cache_.Reset();
}

ModuleRegistration CRiVizApp::RegistrationRecord() const {
  RegisterModuleClasses();
  return ModuleRegistration{std::string(kModuleRegistrationName),
                            TypeLibrary::Module().identity(), ClassRegistry::Module().Classes()};
}

HRESULT CRiVizApp::RegisterServer() {
  try {
    return RegisterModule(RegistrationRecord(), RegistrationFolder());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CRiVizApp::UnregisterServer() {
  return UnregisterModule(kModuleRegistrationName, RegistrationFolder());
}

HRESULT CRiVizApp::CanUnloadNow() {
  if (DllCanUnloadNow() == S_OK) return S_OK;
  if (!cache_) return S_FALSE;
  // Only what the module itself holds may be alive for it to end.
  Stop();
  if (DllCanUnloadNow() == S_OK) return S_OK;
  // Others still hold objects: the module keeps a cache for them again.
  try {
    Start();
  } catch (...) {
    // The next lookup makes the cache; an unload query must not fail for it.
  }
  return S_FALSE;
}

void RegisterModuleClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ClassRegistry& classes = ClassRegistry::Module();
    classes.Add(CRiVizCtrl::ClassRecord());
    classes.Add(RiVizCache::ClassRecord());
    TypeLibrary& library = TypeLibrary::Module();
    library.AddCoclass(CRiVizCtrl::Coclass());
    library.AddInterface(RiVizCache::Table());
    RegisterValueClasses(classes, library);
    RegisterSyntaxCatalogue(library);
    RegisterSchemaClasses(classes, library);
    RegisterSearchTypes(classes, library);
    RegisterPictureClasses(library);
    RegisterPageClasses(classes);
  });
}

}  // namespace riviz
