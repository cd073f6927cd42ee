// HiddenWindow: the owner of one hidden window of the creating thread (see message_queue.h).
//
// Ownership: destroying the owner destroys the window. On the owner thread that
// is DestroyWindow (WM_DESTROY reaches the procedure first). On any other thread
// (the last reference of an object released elsewhere) the window is removed at
// once without WM_DESTROY, so no call reaches an object that is being destroyed.
// A window already destroyed through its handle leaves nothing to do.
// Threading: Post, SetTimer and KillTimer may be called from any thread.
#pragma once

#include <utility>

#include "platform/message_queue.h"

namespace riviz {

class HiddenWindow {
 public:
  HiddenWindow() = default;
  // A window of the calling thread; throws as CreateHiddenWindow does.
  explicit HiddenWindow(WindowProc proc) : hwnd_(CreateHiddenWindow(std::move(proc))) {}
  HiddenWindow(const HiddenWindow&) = delete;
  HiddenWindow& operator=(const HiddenWindow&) = delete;
  HiddenWindow(HiddenWindow&& other) noexcept : hwnd_(other.hwnd_) { other.hwnd_ = {}; }
  HiddenWindow& operator=(HiddenWindow&& other) noexcept;
  ~HiddenWindow() { Destroy(); }

  HWND hwnd() const { return hwnd_; }
  explicit operator bool() const { return static_cast<bool>(hwnd_); }

  bool Post(UINT msg, WPARAM wparam, LPARAM lparam) const {
    return PostMessage(hwnd_, msg, wparam, lparam);
  }
  bool SetTimer(UINT_PTR id, UINT ms) const { return riviz::SetTimer(hwnd_, id, ms); }
  bool KillTimer(UINT_PTR id) const { return riviz::KillTimer(hwnd_, id); }

  // Destroys the window as the destructor does; the owner holds none afterwards.
  void Destroy();

 private:
  HWND hwnd_;
};

}  // namespace riviz
