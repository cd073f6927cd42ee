// FeaturesRestored: a scope guard that gives the module back its own client features when a test has replaced them.
//
// A test that swaps the module's client features (to play a client without
// the KTR 8 operations) holds one for as long as the swap lasts; its end runs
// the module's feature detection again, on every path out of the test.
// Threading: the test's thread.
#pragma once

#include "core/module_features.h"

namespace riviz::testing {

class FeaturesRestored {
 public:
  FeaturesRestored() = default;
  FeaturesRestored(const FeaturesRestored&) = delete;
  FeaturesRestored& operator=(const FeaturesRestored&) = delete;
  ~FeaturesRestored() { ModuleFeatures::Instance().RunFeatureDetection(); }
};

}  // namespace riviz::testing
