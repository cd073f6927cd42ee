// CTmpWnd: the search thread's work and the window that hands its results to the control's thread.
#include "search/c_tmp_wnd.h"

#include <new>
#include <utility>

#include "core/control_events.h"
#include "search/search_set.h"

namespace riviz {

CTmpWnd::CTmpWnd(ControlEvents* control, SearchSet* owner, SearchRequest request)
    : control_(control),
      owner_(owner),
      job_(std::make_shared<SearchJob>(std::move(request))),
      window_([this](HWND, UINT msg, WPARAM wparam, LPARAM) { OnMessage(msg, wparam); }) {
  thread_ = SearchThreads::Instance().Start(
      [job = job_, window = window_.hwnd()] { RunSearch(job, window); });
}

CTmpWnd::~CTmpWnd() {
  // No message reaches this object from here on; a search still running is
  // told to end, and its thread is waited for before the job can go.
  window_.Destroy();
  job_->Abandon();
  SearchThreads::Instance().Join(thread_);
}

void CTmpWnd::RunSearch(const std::shared_ptr<SearchJob>& job, HWND window) {
  try {
    job->Run();
  } catch (...) {
    // The thread has no caller to report to. The body has freed its context
    // and buffers on the way out; the host still gets what was found.
  }
  PostMessage(window, kSearchDoneMessage, kSearchRaiseEvent, 0);
  PostMessage(window, kSearchDoneMessage, kSearchDestroyWindow, 0);
}

void CTmpWnd::OnMessage(UINT msg, WPARAM wparam) {
  if (msg != kSearchDoneMessage) return;
  if (wparam == kSearchDestroyWindow) {
    owner_->Finished(this);  // deletes this object
    return;
  }
  if (wparam != kSearchRaiseEvent) return;
  // The host's handler may release the control or pump this window's second
  // message (deleting this object): the control is held for the event, and
  // nothing of this object is touched after it.
  Ref<ControlEvents> control(control_);
  Variant results;
  try {
    results = job_->results().ToVariant();
  } catch (const std::bad_alloc&) {
    return;  // no array can be made to deliver
  }
  control->FireSearchCompleted(results.get());
}

}  // namespace riviz
