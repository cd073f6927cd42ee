// SchemaMailbox: the importer's schema as the mapping thread sees it, replaced when the importer meets another generation.
//
// Thread-safe: the importer posts, the mapping thread waits and reads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "dircli/admin.h"

namespace ktr {

class SchemaMailbox {
 public:
  void Post(const dircli::admin::Schema& schema) {
    std::lock_guard lock(mutex_);
    if (schema_ && schema_.generation() == schema.generation()) return;
    schema_ = schema;
    version_.fetch_add(1);
    posted_.notify_all();
  }
  // Wakes a Wait that would wait for ever.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    posted_.notify_all();
  }
  uint64_t version() const { return version_.load(); }
  // The latest schema, once there is one; empty once closed without.
  dircli::admin::Schema Wait() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return schema_ || closed_; });
    return schema_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  dircli::admin::Schema schema_;
  std::atomic<uint64_t> version_{0};
  bool closed_ = false;
};

}  // namespace ktr
