// SearchJob: one search's work, the search body over the client's search or its ordered walk, and what it has found.
//
// Run() carries out the search on the calling thread with a directory
// context and buffers of its own, all freed when it returns or throws. It
// reads the entries of the request's layouts below the start context with
// their "CN" values (the last value read is the entry's common name) and
// adds the full name of each entry once per name pattern it matches. A
// limited request walks the entries in the order of its sort index instead,
// takes the first limit entries of that order and then matches their names,
// so fewer than limit entries may be found though more would match. Between entries Run() asks whether
// the search was stopped (StopSearch, or Abandon when its control has gone)
// and then ends early, abandoning the client's iteration.
//
// Errors: a failing client call leaves Run() as a DispatchError (the
// catalogue's message); the entries found before it stay in results().
// Threading: the job is made on the control's thread (arming its stop token
// there, so a StopSearch after Search returns always counts), may then run
// on another thread, and is read by the control's thread once that thread
// has handed it back. Abandon and stopped may be called from any thread.
#pragma once

#include <atomic>
#include <utility>

#include "search/search_request.h"
#include "search/search_results.h"
#include "search/search_stop.h"

namespace riviz {

class SearchJob {
 public:
  explicit SearchJob(SearchRequest request)
      : request_(std::move(request)), stop_(SearchStop::Arm()) {}
  SearchJob(const SearchJob&) = delete;
  SearchJob& operator=(const SearchJob&) = delete;

  const SearchRequest& request() const noexcept { return request_; }
  const SearchResults& results() const noexcept { return results_; }

  void Run();

  void Abandon() noexcept { abandoned_.store(true, std::memory_order_release); }
  bool stopped() const noexcept {
    return stop_.stopped() || abandoned_.load(std::memory_order_acquire);
  }

 private:
  class Body;

  const SearchRequest request_;
  const SearchStop::Token stop_;
  std::atomic<bool> abandoned_{false};
  SearchResults results_;
};

}  // namespace riviz
