// Starting, joining and, at module end, stopping the threads of asynchronous searches.
#include "search/search_threads.h"

#include <utility>

#include "search/search_stop.h"

namespace riviz {

SearchThreads& SearchThreads::Instance() {
  // Made at the first asynchronous search, after the client and the message
  // queues the threads use, so it is destroyed (and joins) before them.
  static SearchThreads threads;
  return threads;
}

SearchThreads::~SearchThreads() {
  SearchStop::Raise();
  JoinAll();
}

SearchThreads::Id SearchThreads::Start(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  Id id = next_id_++;
  threads_.emplace(id, std::thread(std::move(work)));
  return id;
}

void SearchThreads::Join(Id id) {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = threads_.find(id);
    if (it == threads_.end()) return;
    thread = std::move(it->second);
    threads_.erase(it);
  }
  thread.join();
}

void SearchThreads::JoinAll() {
  std::map<Id, std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& [id, thread] : threads) thread.join();
}

std::size_t SearchThreads::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

}  // namespace riviz
