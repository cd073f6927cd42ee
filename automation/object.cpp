// Reference counts, owner threads and the live-object count.
#include "automation/object.h"

#include <cassert>

namespace riviz {
namespace {

std::atomic<long> g_live_objects{0};

}  // namespace

long LiveObjectCount() noexcept { return g_live_objects.load(std::memory_order_relaxed); }

std::uint32_t AtomicRefCount::Increment() noexcept {
  std::uint32_t before = count_.fetch_add(1, std::memory_order_relaxed);
  // Zero means the object is being destroyed: a reference taken now would dangle.
  assert(before > 0 && "AddRef on an object that already dropped its last reference");
  return before + 1;
}

std::uint32_t AtomicRefCount::Decrement() noexcept {
  // acq_rel: the thread that destroys the object must see every write made
  // by the threads that released their references before it.
  std::uint32_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
  assert(before > 0 && "Release without a matching reference");
  return before - 1;
}

ObjectCore::ObjectCore() noexcept : owner_(std::this_thread::get_id()) {
  g_live_objects.fetch_add(1, std::memory_order_relaxed);
}

ObjectCore::~ObjectCore() { g_live_objects.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace riviz
