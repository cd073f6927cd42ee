// CRiVizApp: the module object: start and end, and the class and type library records of registration.
//
// Start() registers the module's creatable classes in ClassRegistry::Module()
// and its types in TypeLibrary::Module() (once per process), then takes the
// module's reference on the cache, creating the cache when none exists.
// Stop() releases that reference. Both may be called again. In libriviz.so,
// DllGetClassObject starts the module and DllCanUnloadNow ends it once
// nothing but the module's own cache is alive. The KTR 8 features the
// controls detect are module-wide too (core/module_features.h).
//
// Threading: Start and Stop run on the host's thread (the cache belongs to
// the thread that made it).
#pragma once

#include "automation/hresult.h"
#include "automation/object.h"
#include "automation/registration.h"
#include "control/riviz_module.h"

namespace riviz {

class RiVizCache;

class CRiVizApp {
 public:
  // The one module object of the process.
  static CRiVizApp& Instance();

  CRiVizApp(const CRiVizApp&) = delete;
  CRiVizApp& operator=(const CRiVizApp&) = delete;

  // Module start and end (see above). Start throws what making the cache throws.
  void Start();
  void Stop();
  // True while the module holds its cache reference.
  bool started() const noexcept { return cache_ != nullptr; }

  // What registration writes: the type library and the module's classes,
  // the four property pages among them.
  ModuleRegistration RegistrationRecord() const;
  // DllRegisterServer / DllUnregisterServer into RegistrationFolder():
  // S_OK, SELFREG_E_TYPELIB or SELFREG_E_CLASS.
  HRESULT RegisterServer();
  HRESULT UnregisterServer();
  // DllCanUnloadNow: the module lets go of its cache when nothing else is
  // alive, so a module that holds only its own cache can unload.
  HRESULT CanUnloadNow();

 private:
  CRiVizApp() = default;
  ~CRiVizApp();

  Ref<RiVizCache> cache_;
};

}  // namespace riviz
