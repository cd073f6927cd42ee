// ModuleFeatures: the module-wide result of the KTR 8 feature detection and the iterator entry points it found.
//
// Every control runs the detection when it is made (RunFeatureDetection) and
// the result stays module-wide until the next control. The module keeps the
// library of the stored entry points loaded, so they stay callable.
//
// Threading: RunFeatureDetection and SetFeatures run on the host's thread.
// has_ktr8_features and the entry points may be read from any thread:
// background searches read them.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "core/ktr8_detection.h"
#include "platform/library.h"

namespace riviz {

class ModuleFeatures {
 public:
  // The one record of the process.
  static ModuleFeatures& Instance();

  ModuleFeatures(const ModuleFeatures&) = delete;
  ModuleFeatures& operator=(const ModuleFeatures&) = delete;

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
  ModuleFeatures() = default;
  ~ModuleFeatures() = default;

  std::atomic<bool> features_{false};
  std::array<std::atomic<void*>, kIteratorOpCount> entry_points_{};
  std::mutex library_mutex_;
  Library library_;  // the library the entry points belong to
};

// The module-wide KTR 8 feature flag (ModuleFeatures::Instance().has_ktr8_features()).
bool HasKtr8Features();

}  // namespace riviz
