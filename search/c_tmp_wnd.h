// CTmpWnd: the hidden window of one asynchronous search, which raises SearchCompleted on the control's thread.
//
// The window is made on the control's thread when the search starts; the
// search runs on a thread of its own (SearchThreads) and, when it ends, posts
// WM_USER + 101 to the window twice: with wParam 1 the window raises the
// control's SearchCompleted with the results, with wParam 0 it destroys
// itself. Both run only when the host pumps its messages. A search that ends
// in a client error posts the same two messages with what it had found, so
// a host waiting for the event always gets it.
//
// Ownership: the control's SearchSet owns each CTmpWnd and deletes it when
// its window is destroyed. The control pointer is borrowed: the SearchSet
// goes with the control, and a CTmpWnd destroyed before its search ended
// stops the search and waits for its thread, so the thread never posts to,
// or reads from, anything that is gone. The job is shared with the thread.
// Threading: made and driven on the control's thread; destroyed on
// whichever thread destroys the control.
#pragma once

#include <memory>

#include "platform/hidden_window.h"
#include "search/search_job.h"
#include "search/search_threads.h"

namespace riviz {

class ControlEvents;
class SearchSet;

// The message a search thread posts to its window.
inline constexpr UINT kSearchDoneMessage = WM_USER + 101;
inline constexpr WPARAM kSearchRaiseEvent = 1;
inline constexpr WPARAM kSearchDestroyWindow = 0;

class CTmpWnd {
 public:
  // Makes the window on the calling thread and starts the search's thread.
  // Throws std::system_error when no window or thread can be made.
  CTmpWnd(ControlEvents* control, SearchSet* owner, SearchRequest request);
  CTmpWnd(const CTmpWnd&) = delete;
  CTmpWnd& operator=(const CTmpWnd&) = delete;
  ~CTmpWnd();

 private:
  void OnMessage(UINT msg, WPARAM wparam);
  // The thread's work: the search body, then the two messages.
  static void RunSearch(const std::shared_ptr<SearchJob>& job, HWND window);

  ControlEvents* control_;
  SearchSet* owner_;
  std::shared_ptr<SearchJob> job_;
  HiddenWindow window_;
  SearchThreads::Id thread_ = 0;
};

}  // namespace riviz
