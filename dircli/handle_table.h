// HandleTable<T>: maps the opaque 32-bit handles of the C API to the objects they stand for.
//
// A handle is a slot index and a generation, so a freed or forged handle finds nothing
// instead of touching freed memory. The table owns its objects. Thread-safe: one mutex
// guards the slots; the objects themselves belong to whoever the C API says owns them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace dircli {

template <typename T>
class HandleTable {
 public:
  uint32_t Add(std::unique_ptr<T> object) {
    std::lock_guard lock(mutex_);
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      index = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& slot = slots_[index];
    slot.object = std::move(object);
    return Encode(index, slot.generation);
  }

  // The object, or null for a handle that is not live.
  T* Find(uint32_t handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = Locate(handle);
    return slot ? slot->object.get() : nullptr;
  }

  // Takes the object out; the handle is dead from then on.
  std::unique_ptr<T> Remove(uint32_t handle) {
    std::lock_guard lock(mutex_);
    Slot* slot = Locate(handle);
    if (!slot) return nullptr;
    std::unique_ptr<T> object = std::move(slot->object);
    slot->generation = (slot->generation + 1) & kGenerationMask;
    if (slot->generation == 0) slot->generation = 1;
    free_.push_back(static_cast<uint32_t>(slot - slots_.data()));
    return object;
  }

 private:
  static constexpr uint32_t kIndexBits = 20;
  static constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;
  static constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;

  struct Slot {
    uint32_t generation = 1;
    std::unique_ptr<T> object;
  };

  static uint32_t Encode(uint32_t index, uint32_t generation) {
    return (generation << kIndexBits) | (index + 1);
  }

  Slot* Locate(uint32_t handle) {
    uint32_t index = (handle & kMaxSlots);
    if (index == 0 || index > slots_.size()) return nullptr;
    Slot& slot = slots_[index - 1];
    if (!slot.object || slot.generation != (handle >> kIndexBits)) return nullptr;
    return &slot;
  }

  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

}  // namespace dircli
