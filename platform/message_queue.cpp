// Per-thread queues of posted messages and timers, the window registry, and the pump.
//
// Each queue has an eventfd (written when a message is posted), a timerfd (armed
// for the earliest timer) and an epoll descriptor over both: the one descriptor a
// host polls. Lock order: the registry's mutex, then a queue's mutex, never the
// other way round. Window procedures are always called with no lock held, and
// through a reference of their own, so a procedure that destroys its window (and
// the object that owns it) is not freed while it runs.
#include "platform/message_queue.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_handle.h"
#include "platform/message_queue_internal.h"

namespace riviz {
namespace {

using Clock = std::chrono::steady_clock;

struct PostedMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

struct TimerKey {
  std::uint64_t window;
  UINT_PTR id;
  friend auto operator<=>(const TimerKey&, const TimerKey&) = default;
};

struct Timer {
  Clock::duration interval;
  Clock::time_point due;
};

[[noreturn]] void ThrowLastError(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class ThreadQueue {
 public:
  ThreadQueue() {
    event_.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!event_) ThrowLastError("eventfd");
    timer_.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!timer_) ThrowLastError("timerfd_create");
    epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_) ThrowLastError("epoll_create1");
    for (int fd : {event_.get(), timer_.get()}) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) ThrowLastError("epoll_ctl");
    }
  }

  int poll_fd() const { return epoll_.get(); }

  // The members and functions below require `mutex`.
  std::mutex mutex;
  std::deque<PostedMessage> posted;
  std::map<TimerKey, Timer> timers;
  bool closed = false;

  void SignalLocked() {
    std::uint64_t one = 1;
    // EAGAIN only when the counter is saturated, and then it is readable anyway.
    [[maybe_unused]] ssize_t n = ::write(event_.get(), &one, sizeof one);
  }

  void DrainLocked() {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(event_.get(), &count, sizeof count);
    n = ::read(timer_.get(), &count, sizeof count);
  }

  // Makes the descriptor readable again for what is still waiting.
  void RearmLocked() {
    if (!posted.empty()) SignalLocked();
    itimerspec arm{};
    if (!timers.empty()) {
      auto earliest = std::min_element(timers.begin(), timers.end(), [](auto& a, auto& b) {
                        return a.second.due < b.second.due;
                      })->second.due;
      auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - Clock::now());
      // An all-zero value would disarm the timer; a timer already due fires at once.
      if (wait.count() <= 0) wait = std::chrono::nanoseconds(1);
      arm.it_value.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
      arm.it_value.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
    }
    ::timerfd_settime(timer_.get(), 0, &arm, nullptr);
  }

  void PurgeLocked(std::uint64_t window) {
    std::erase_if(posted, [&](const PostedMessage& m) { return m.hwnd.id == window; });
    std::erase_if(timers, [&](const auto& t) { return t.first.window == window; });
  }

 private:
  FileHandle event_;
  FileHandle timer_;
  FileHandle epoll_;
};

struct WindowEntry {
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<const WindowProc> proc;
  bool destroying = false;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, WindowEntry> windows;
  std::uint64_t next_id = 1;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// The calling thread's queue; on thread exit its windows go and the queue closes.
class QueueHolder {
 public:
  QueueHolder() = default;
  QueueHolder(const QueueHolder&) = delete;
  QueueHolder& operator=(const QueueHolder&) = delete;
  ~QueueHolder() {
    if (!queue_) return;
    // Procedures are released after the locks: they may own objects that destroy windows.
    std::vector<std::shared_ptr<const WindowProc>> procs;
    {
      Registry& reg = registry();
      std::lock_guard reg_lock(reg.mutex);
      for (auto it = reg.windows.begin(); it != reg.windows.end();) {
        if (it->second.queue == queue_) {
          procs.push_back(std::move(it->second.proc));
          it = reg.windows.erase(it);
        } else {
          ++it;
        }
      }
      std::lock_guard lock(queue_->mutex);
      queue_->closed = true;
      queue_->posted.clear();
      queue_->timers.clear();
    }
  }

  ThreadQueue* existing() const { return queue_.get(); }

  const std::shared_ptr<ThreadQueue>& GetOrCreate() {
    if (!queue_) queue_ = std::make_shared<ThreadQueue>();
    return queue_;
  }

 private:
  std::shared_ptr<ThreadQueue> queue_;
};

thread_local QueueHolder t_queue;

// The procedure to call for a message of `window` taken from queue `q`, or null
// when the window has gone (or is going) in the meantime.
std::shared_ptr<const WindowProc> LookupProc(std::uint64_t window, const ThreadQueue* q) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.windows.find(window);
  if (it == reg.windows.end() || it->second.destroying || it->second.queue.get() != q) return {};
  return it->second.proc;
}

// Removes the window and everything queued for it. With `only_if_idle`, a window
// that is being destroyed is left to DestroyWindow.
bool EraseWindow(std::uint64_t window, bool only_if_idle) {
  // Released after the locks: the procedure may own objects that destroy windows.
  std::shared_ptr<const WindowProc> proc;
  Registry& reg = registry();
  std::lock_guard reg_lock(reg.mutex);
  auto it = reg.windows.find(window);
  if (it == reg.windows.end() || (only_if_idle && it->second.destroying)) return false;
  proc = std::move(it->second.proc);
  std::shared_ptr<ThreadQueue> q = std::move(it->second.queue);
  reg.windows.erase(it);
  std::lock_guard lock(q->mutex);
  q->PurgeLocked(window);
  return true;
}

// Delivers what is due now on queue q (see PumpMessages); returns the count delivered.
int RunDue(ThreadQueue& q) {
  std::size_t budget;
  std::vector<TimerKey> due;
  Clock::time_point now;
  {
    std::lock_guard lock(q.mutex);
    q.DrainLocked();
    budget = q.posted.size();
    now = Clock::now();
    for (const auto& [key, timer] : q.timers) {
      if (timer.due <= now) due.push_back(key);
    }
  }
  // Also when a procedure throws, the descriptor must show what is left.
  struct Rearm {
    ThreadQueue& q;
    ~Rearm() {
      std::lock_guard lock(q.mutex);
      q.RearmLocked();
    }
  } rearm{q};

  int handled = 0;
  for (; budget > 0; --budget) {
    PostedMessage m;
    {
      std::lock_guard lock(q.mutex);
      if (q.posted.empty()) break;
      m = q.posted.front();
      q.posted.pop_front();
    }
    if (auto proc = LookupProc(m.hwnd.id, &q)) {
      (*proc)(m.hwnd, m.msg, m.wparam, m.lparam);
      ++handled;
    }
  }
  for (const TimerKey& key : due) {
    {
      std::lock_guard lock(q.mutex);
      auto it = q.timers.find(key);
      // Killed, or set again with a new time, since the pass began.
      if (it == q.timers.end() || it->second.due > now) continue;
      it->second.due = Clock::now() + it->second.interval;
    }
    if (auto proc = LookupProc(key.window, &q)) {
      (*proc)(HWND{key.window}, WM_TIMER, key.id, 0);
      ++handled;
    }
  }
  return handled;
}

}  // namespace

HWND CreateHiddenWindow(WindowProc proc) {
  if (!proc) return {};
  std::shared_ptr<ThreadQueue> q = t_queue.GetOrCreate();
  auto shared_proc = std::make_shared<const WindowProc>(std::move(proc));
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  std::uint64_t id = reg.next_id++;
  reg.windows.emplace(id, WindowEntry{std::move(q), std::move(shared_proc)});
  return HWND{id};
}

bool DestroyWindow(HWND hwnd) {
  ThreadQueue* own = t_queue.existing();
  if (!own || !hwnd) return false;
  std::shared_ptr<const WindowProc> proc;
  {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.windows.find(hwnd.id);
    if (it == reg.windows.end() || it->second.destroying || it->second.queue.get() != own) {
      return false;
    }
    it->second.destroying = true;
    proc = it->second.proc;
  }
  struct Finish {
    std::uint64_t window;
    ~Finish() { EraseWindow(window, false); }
  } finish{hwnd.id};
  (*proc)(hwnd, WM_DESTROY, 0, 0);
  return true;
}

bool IsWindow(HWND hwnd) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  return reg.windows.contains(hwnd.id);
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Registry& reg = registry();
  std::lock_guard reg_lock(reg.mutex);
  auto it = reg.windows.find(hwnd.id);
  if (it == reg.windows.end() || it->second.destroying) return false;
  ThreadQueue& q = *it->second.queue;
  std::lock_guard lock(q.mutex);
  if (q.closed) return false;
  q.posted.push_back(PostedMessage{hwnd, msg, wparam, lparam});
  q.SignalLocked();
  return true;
}

bool SetTimer(HWND hwnd, UINT_PTR id, UINT ms) {
  Registry& reg = registry();
  std::lock_guard reg_lock(reg.mutex);
  auto it = reg.windows.find(hwnd.id);
  if (it == reg.windows.end() || it->second.destroying) return false;
  ThreadQueue& q = *it->second.queue;
  std::lock_guard lock(q.mutex);
  if (q.closed) return false;
  Clock::duration interval = std::chrono::milliseconds(std::max<UINT>(ms, 1));
  q.timers[TimerKey{hwnd.id, id}] = Timer{interval, Clock::now() + interval};
  q.RearmLocked();
  return true;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  Registry& reg = registry();
  std::lock_guard reg_lock(reg.mutex);
  auto it = reg.windows.find(hwnd.id);
  if (it == reg.windows.end()) return false;
  ThreadQueue& q = *it->second.queue;
  std::lock_guard lock(q.mutex);
  if (q.timers.erase(TimerKey{hwnd.id, id}) == 0) return false;
  q.RearmLocked();
  return true;
}

int PumpMessages(std::chrono::milliseconds timeout) {
  ThreadQueue& q = *t_queue.GetOrCreate();
  const bool forever = timeout.count() < 0;
  const Clock::time_point deadline = Clock::now() + (forever ? Clock::duration::zero() : timeout);
  for (;;) {
    if (int handled = RunDue(q); handled > 0) return handled;
    int wait_ms = -1;
    if (!forever) {
      Clock::duration left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return 0;
      // Rounded up, so the wait never ends just short of the deadline and spins.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      wait_ms = static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
    }
    pollfd p{q.poll_fd(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) < 0 && errno != EINTR) ThrowLastError("poll");
  }
}

int MessageQueueFd() { return t_queue.GetOrCreate()->poll_fd(); }

namespace internal {

bool IsOwnerThread(HWND hwnd) {
  ThreadQueue* own = t_queue.existing();
  if (!own) return false;
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.windows.find(hwnd.id);
  return it != reg.windows.end() && it->second.queue.get() == own;
}

bool DiscardWindow(HWND hwnd) { return EraseWindow(hwnd.id, true); }

}  // namespace internal

}  // namespace riviz
