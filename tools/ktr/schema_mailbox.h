// SchemaMailbox: the importer's schema as the mapping thread sees it, a copy replaced when the importer meets another generation.
//
// Thread-safe: the importer posts, the mapping thread waits and reads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dircli/store/bulk_load.h"

namespace ktr {

class SchemaMailbox {
 public:
  void Post(const dircli::store::Schema& schema) {
    std::lock_guard lock(mutex_);
    if (schema_ && schema_->generation == schema.generation) return;
    schema_ = std::make_shared<const dircli::store::Schema>(schema);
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
  // The latest schema, once there is one; null once closed without.
  std::shared_ptr<const dircli::store::Schema> Wait() {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return schema_ || closed_; });
    return schema_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::shared_ptr<const dircli::store::Schema> schema_;
  std::atomic<uint64_t> version_{0};
  bool closed_ = false;
};

}  // namespace ktr
