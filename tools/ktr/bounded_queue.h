// BoundedQueue: hands items from one producing thread to one consuming thread, holding at most a fixed number.
//
// Shared by exactly two threads. Push blocks while the queue is full and Pop while it is
// empty. The producer ends the stream with Close; the consumer may Stop it early, after which
// Push refuses everything, so a producer that checks Push's answer ends soon.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace ktr {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity ? capacity : 1) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // False once the consumer stopped the queue; the item is then dropped.
  bool Push(T item) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return stopped_ || items_.size() < capacity_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    not_empty_.notify_one();
    return true;
  }

  // No more items will come.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_empty_.notify_one();
  }

  // The next item; nothing once the producer closed the queue and every item was taken.
  std::optional<T> Pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return item;
  }

  // The consumer takes no more: waiting and later pushes return false.
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    items_.clear();
    not_full_.notify_one();
  }

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<T> items_;
  bool closed_ = false, stopped_ = false;
};

}  // namespace ktr
