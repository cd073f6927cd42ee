// WaitCursor: shows the wait cursor for the life of its scope; scopes nest.
//
// The renderer learns of the cursor through SetWaitCursorShown(), called with
// true when the first scope of the thread begins and false when the last
// ends. Threading: per thread; the callback runs on the thread of the scope.
#pragma once

#include <functional>

namespace riviz {

class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

  // How many scopes of this thread are open.
  static int Depth() noexcept;
  // The calling thread's renderer hook; an empty function removes it.
  static void SetWaitCursorShown(std::function<void(bool shown)> hook);
};

}  // namespace riviz
