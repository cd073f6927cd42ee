// The module-wide KTR 8 features: the detection's result and the entry points it stored.
#include "core/module_features.h"

#include <string>
#include <utility>

#include "resources/string_table.h"

namespace riviz {

ModuleFeatures& ModuleFeatures::Instance() {
  static ModuleFeatures features;
  return features;
}

bool ModuleFeatures::RunFeatureDetection() {
  std::string_view library = LoadString(IDS_CLIENT_LIBRARY).value_or("");
  Ktr8Detection detection = DetectKtr8Features(library);
  bool features = detection.features;
  SetFeatures(std::move(detection));
  return features;
}

void ModuleFeatures::SetFeatures(Ktr8Detection detection) {
  std::lock_guard<std::mutex> guard(library_mutex_);
  // The new library is held before the old one is let go, so an entry point
  // read meanwhile from either stays mapped.
  Library previous = std::exchange(library_, std::move(detection.library));
  features_.store(false, std::memory_order_release);
  for (std::size_t i = 0; i < kIteratorOpCount; ++i) {
    entry_points_[i].store(detection.entry_points[i], std::memory_order_release);
  }
  features_.store(detection.features, std::memory_order_release);
}

bool HasKtr8Features() { return ModuleFeatures::Instance().has_ktr8_features(); }

}  // namespace riviz
