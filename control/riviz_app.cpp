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

namespace {

// The property pages as registration names them; their classes come with the pages.
std::vector<ClassInfo> PropertyPageRecords() {
  struct Page {
    const char* name;
    CLSID clsid;
    const char* prog_id;
    StringId title;
  };
  // clang-format off
  static const Page kPages[] = {
      {"CRiVizPropPage",
       {0x9B7D2358, 0x7D8B, 0x41F8, {0x89, 0xDA, 0x09, 0x9B, 0xB7, 0xE9, 0x5D, 0xCF}},
       "RiVizLib.RiVizPropPage.1", IDS_PPG_TREE_CONTEXT},
      {"CRiVizLayoutsPpg",
       {0xD5B429B5, 0x1115, 0x4EF6, {0x90, 0x54, 0x1B, 0xA6, 0x57, 0xC6, 0xC8, 0x67}},
       "RiVizLib.CRiVizLayoutsPpg", IDS_PPG_LAYOUTS},
      {"CRiVizFieldTypesPpg",
       {0xBC723273, 0x431A, 0x4395, {0xB6, 0x64, 0x0D, 0xF0, 0x4A, 0x39, 0x22, 0x07}},
       "RiVizLib.CRiVizFieldTypesPpg", IDS_PPG_FIELD_TYPES},
      // This page's ProgID has always begun with "RiViz.".
      {"CRiVizFiltersPpg",
       {0xE268D559, 0x941F, 0x4E11, {0xA5, 0x78, 0xCD, 0x00, 0xBC, 0x59, 0x83, 0x94}},
       "RiViz.CRiVizFiltersPpg", IDS_PPG_FILTERS}};
  // clang-format on
  std::vector<ClassInfo> records;
  for (const Page& page : kPages) {
    ClassInfo info{page.name, page.clsid, page.prog_id, nullptr};
    // The string table's texts are literals, so the view's data is terminated.
    info.user_type_name = LoadString(page.title).value_or("").data();
    info.property_page = true;
    records.push_back(std::move(info));
  }
  return records;
}

}  // namespace

ModuleRegistration CRiVizApp::RegistrationRecord() const {
  RegisterModuleClasses();
  ModuleRegistration record{std::string(kModuleRegistrationName), TypeLibrary::Module().identity(),
                            ClassRegistry::Module().Classes()};
  for (ClassInfo& page : PropertyPageRecords()) {
    bool registered = false;
    for (const ClassInfo& c : record.classes) registered = registered || c.clsid == page.clsid;
    if (!registered) record.classes.push_back(std::move(page));
  }
  return record;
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
  });
}

}  // namespace riviz
