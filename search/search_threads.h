// SearchThreads: the module's register of the threads that run asynchronous searches, so none outlives the module.
//
// Start runs work on a new thread and names it by an id; Join(id) waits for
// that thread to end and forgets it; JoinAll waits for every thread started
// so far. When the module ends with searches still running (a host that
// never released its controls), the register stops every search and joins
// their threads, so no search thread is left running at process exit or
// when the module is unloaded.
// Threading: any thread may call any member; joining happens outside the
// register's lock, so a thread being joined never holds up Start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace riviz {

class SearchThreads {
 public:
  using Id = std::uint64_t;

  static SearchThreads& Instance();

  SearchThreads(const SearchThreads&) = delete;
  SearchThreads& operator=(const SearchThreads&) = delete;

  // Throws std::system_error when no thread can be made. work must not throw.
  Id Start(std::function<void()> work);
  // Nothing to wait for when the thread has been joined already.
  void Join(Id id);
  void JoinAll();
  // Threads started and not joined yet.
  std::size_t size() const;

 private:
  SearchThreads() = default;
  ~SearchThreads();

  mutable std::mutex mutex_;
  std::map<Id, std::thread> threads_;
  Id next_id_ = 1;
};

}  // namespace riviz
