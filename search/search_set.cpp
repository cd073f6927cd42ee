// SearchSet: starting a control's searches and ending those still pending with it.
#include "search/search_set.h"

#include <algorithm>
#include <utility>

#include "core/control_events.h"
#include "search/c_tmp_wnd.h"
#include "search/search_job.h"

namespace riviz {

SearchSet::SearchSet() = default;

SearchSet::~SearchSet() {
  // Taken out first: a window ending now must not find itself in the list.
  std::vector<std::unique_ptr<CTmpWnd>> windows = std::move(windows_);
  windows.clear();
}

void SearchSet::Start(ControlEvents* control, SearchRequest request) {
  if (request.asynchronous) {
    windows_.push_back(std::make_unique<CTmpWnd>(control, this, std::move(request)));
    return;
  }
  SearchJob job(std::move(request));
  job.Run();
  control->FireSearchCompleted(job.results().ToVariant().get());
}

void SearchSet::Finished(CTmpWnd* window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [window](const std::unique_ptr<CTmpWnd>& w) { return w.get() == window; });
  if (it == windows_.end()) return;
  // Out of the list before it goes, so its destructor meets a consistent set.
  std::unique_ptr<CTmpWnd> ending = std::move(*it);
  windows_.erase(it);
}

}  // namespace riviz
