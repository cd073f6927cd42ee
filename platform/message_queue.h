// Per-thread message queues: hidden windows, posted messages, timers, and the pump that runs them.
//
// Every thread gets one queue the first time it creates a window, pumps or asks
// for the queue's descriptor. A window belongs to the thread that created it: its
// messages and timers are delivered to its window procedure on that thread only,
// and only inside PumpMessages. Nothing is delivered behind the host's back: no
// thread of this layer ever calls a window procedure.
//
// Threading:
// - PostMessage, SetTimer, KillTimer and IsWindow may be called from any thread.
// - CreateHiddenWindow makes a window of the calling thread.
// - DestroyWindow works on the owner thread only (from another thread it fails).
// - PumpMessages and MessageQueueFd work on the calling thread's queue.
// Handles are never reused, so a handle of a destroyed window stays invalid.
// When a thread ends, its windows are removed (without WM_DESTROY) and its queue is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace riviz {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// A window handle: a value, never a pointer; the null handle is no window.
struct HWND {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(HWND, HWND) = default;
};

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_TIMER = 0x0113;  // wParam: the timer id
inline constexpr UINT WM_USER = 0x0400;

// A window procedure: called on the window's thread with each message for it.
// It may post, set and kill timers, destroy windows (its own included) and pump.
// It should not throw; if it does, the exception leaves PumpMessages and the
// messages not yet delivered stay queued.
using WindowProc = std::function<void(HWND, UINT msg, WPARAM, LPARAM)>;

// Makes a hidden window of the calling thread. A null handle for an empty proc.
// Throws std::system_error when the thread's queue cannot be made (no descriptors left).
HWND CreateHiddenWindow(WindowProc proc);

// On the owner thread: sends WM_DESTROY to the window procedure (synchronously),
// then removes the window, its pending messages and its timers. False when the
// window does not exist, is already being destroyed, or belongs to another thread.
bool DestroyWindow(HWND hwnd);

bool IsWindow(HWND hwnd);

// Queues a message to the window's thread. False when the window does not exist
// (destroyed, never made, or its thread has ended).
bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Starts (or, for an id already set, restarts with the new interval) a periodic
// timer of the window: WM_TIMER with wParam = id every `ms` milliseconds (at
// least 1). A timer that falls behind is delivered once, not once per missed
// tick, and then runs `ms` on from that delivery. False for a window that does not exist.
bool SetTimer(HWND hwnd, UINT_PTR id, UINT ms);
// Stops the timer; a tick due but not yet delivered is dropped. False when there is no such timer.
bool KillTimer(HWND hwnd, UINT_PTR id);

// Runs the calling thread's queue:
// 1. If something is due (posted messages, timers whose time has come), it is
//    handled and the call returns without waiting.
// 2. Otherwise it waits until something is due or the timeout has passed, then
//    handles what is due.
// "Handled" means every message that was queued when handling began, in the
// order posted, then every timer due at that moment, once each; messages posted
// meanwhile wait for the next call. Returns the number of messages and timer
// ticks delivered (0 when the timeout passed with nothing due). A zero timeout
// never waits; a negative one waits without limit.
// Throws std::system_error when the queue cannot be made.
int PumpMessages(std::chrono::milliseconds timeout);

// A descriptor of the calling thread's queue that polls readable (POLLIN) while a
// posted message is waiting or a timer is due, for hosts that run their own poll
// loop: when it is readable, call PumpMessages(0ms). It belongs to the queue (do
// not close it) and stays valid until the thread ends. Throws as PumpMessages does.
int MessageQueueFd();

}  // namespace riviz
