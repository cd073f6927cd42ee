// HiddenWindow: destruction on the owner thread or, without notice, on any other.
#include "platform/hidden_window.h"

#include "platform/message_queue_internal.h"

namespace riviz {

HiddenWindow& HiddenWindow::operator=(HiddenWindow&& other) noexcept {
  if (this != &other) {
    Destroy();
    hwnd_ = other.hwnd_;
    other.hwnd_ = {};
  }
  return *this;
}

void HiddenWindow::Destroy() {
  HWND hwnd = hwnd_;
  hwnd_ = {};
  if (!hwnd) return;
  if (internal::IsOwnerThread(hwnd)) {
    DestroyWindow(hwnd);
  } else {
    internal::DiscardWindow(hwnd);
  }
}

}  // namespace riviz
