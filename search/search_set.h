// SearchSet: a control's searches: runs a synchronous one at once, and keeps the window of each asynchronous one until it has delivered.
//
// Start runs a synchronous search on the calling thread and raises the
// control's SearchCompleted before it returns; client errors reach the
// caller as DispatchError and raise no event. An asynchronous search gets a
// CTmpWnd and a thread, and Start returns at once. When the set ends with
// its control, every search still pending is stopped, its thread joined and
// its window destroyed without raising the event.
// Threading: Start and Finished on the control's thread; the destructor on
// whichever thread destroys the control.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "search/search_request.h"

namespace riviz {

class ControlEvents;
class CTmpWnd;

class SearchSet {
 public:
  SearchSet();
  SearchSet(const SearchSet&) = delete;
  SearchSet& operator=(const SearchSet&) = delete;
  ~SearchSet();

  void Start(ControlEvents* control, SearchRequest request);
  // Asynchronous searches whose windows have not been destroyed yet.
  std::size_t pending() const noexcept { return windows_.size(); }

 private:
  friend class CTmpWnd;
  // The window's last message: deletes it.
  void Finished(CTmpWnd* window);

  std::vector<std::unique_ptr<CTmpWnd>> windows_;
};

}  // namespace riviz
