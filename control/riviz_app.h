// CRiVizApp: the module object: start and end, class and type library records, KTR 8 feature detection, iterator entry points.
//
// Start() registers the module's creatable classes in ClassRegistry::Module()
// and its types in TypeLibrary::Module() (once per process), then takes the
// module's reference on the cache, creating the cache when none exists.
// Stop() releases that reference. Both may be called again. In libriviz.so,
// DllGetClassObject starts the module and DllCanUnloadNow ends it once
// nothing but the module's own cache is alive.
//
// KTR 8 features (ktr8_detection.h): every control runs the detection when it
// is made (RunFeatureDetection) and the result stays module-wide until the
// next control. The module keeps the library of the stored entry points
// loaded, so they stay callable.
//
// Threading: Start, Stop and RunFeatureDetection run on the host's thread
// (the cache belongs to the thread that made it). HasKtr8Features and the
// entry points may be read from any thread: background searches read them.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "automation/hresult.h"
#include "automation/object.h"
#include "automation/registration.h"
#include "control/ktr8_detection.h"
#include "platform/library.h"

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

  // What registration writes: the type library, the module's classes and
  // the four property pages (by name until their classes are registered).
  ModuleRegistration RegistrationRecord() const;
  // DllRegisterServer / DllUnregisterServer into RegistrationFolder():
  // S_OK, SELFREG_E_TYPELIB or SELFREG_E_CLASS.
  HRESULT RegisterServer();
  HRESULT UnregisterServer();
  // DllCanUnloadNow: the module lets go of its cache when nothing else is
  // alive, so a module that holds only its own cache can unload.
  HRESULT CanUnloadNow();

  // Runs the detection on the library of string 1000 ("DIRCLI32.DLL") and
  // stores its result module-wide; returns the flag.
  bool RunFeatureDetection();
  // Stores a detection result (the step RunFeatureDetection ends with).
  void SetFeatures(Ktr8Detection detection);

  bool has_ktr8_features() const noexcept { return features_.load(std::memory_order_acquire); }
  // The stored entry point of op, or null; Iterator<Fn> gives it as a
  // pointer to the function type Fn.
  void* entry_point(IteratorOp op) const noexcept {
    return entry_points_[static_cast<std::size_t>(op)].load(std::memory_order_acquire);
  }
  template <class Fn>
  Fn* Iterator(IteratorOp op) const noexcept {
    return reinterpret_cast<Fn*>(entry_point(op));
  }

 private:
  CRiVizApp() = default;
  ~CRiVizApp();

  std::atomic<bool> features_{false};
  std::array<std::atomic<void*>, kIteratorOpCount> entry_points_{};
  std::mutex library_mutex_;
  Library library_;  // the library the entry points belong to
  Ref<RiVizCache> cache_;
};

// The module-wide KTR 8 feature flag (CRiVizApp::Instance().has_ktr8_features()).
bool HasKtr8Features();

// Adds the module's classes and types to ClassRegistry::Module() and
// TypeLibrary::Module(); only the first call does anything.
void RegisterModuleClasses();

}  // namespace riviz
