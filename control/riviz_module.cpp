// The host door of the object model: class registration and the release of the module's cache.
#include "control/riviz_module.h"

#include "control/riviz_app.h"
#include "core/riviz_cache.h"

namespace riviz {

void ReleaseModuleCache() noexcept {
  if (Ref<RiVizCache> cache = RiVizCache::Instance()) cache->Clear();
}

void EndModule() noexcept {
  ReleaseModuleCache();
  CRiVizApp::Instance().Stop();
}

}  // namespace riviz
