// Message queue operations for the window owner only; not for callers outside platform/.
#pragma once

#include "platform/message_queue.h"

namespace riviz::internal {

// True when the calling thread created the window.
bool IsOwnerThread(HWND hwnd);

// Removes the window with its messages and timers at once, on any thread, without
// calling its procedure. False when it does not exist or is being destroyed.
bool DiscardWindow(HWND hwnd);

}  // namespace riviz::internal
