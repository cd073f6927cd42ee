// Hidden windows, posted messages and timers: thread affinity, destruction, the pollable descriptor.
#include "platform/message_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hidden_window.h"

namespace riviz {
namespace {

using namespace std::chrono_literals;

struct Delivery {
  std::thread::id thread;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// Records every delivery to one window; may be read from another thread once it has joined.
class Recorder {
 public:
  WindowProc Proc() {
    return [this](HWND, UINT msg, WPARAM w, LPARAM l) {
      std::lock_guard lock(mutex_);
      log_.push_back({std::this_thread::get_id(), msg, w, l});
    };
  }
  std::vector<Delivery> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::size_t Count(UINT msg) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Delivery& d : log_) n += d.msg == msg;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Delivery> log_;
};

// Pumps until pred holds, for at most `limit`.
template <typename Pred>
bool PumpUntil(Pred pred, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    PumpMessages(20ms);
  }
  return true;
}

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN);
}

TEST(MessageQueueTest, TimerRunsOnlyOnTheThreadThatOwnsItsWindow) {
  Recorder a_log, b_log;
  std::latch timer_set(1), a_done(1);
  int b_handled = 0;
  std::thread::id a_id;

  std::thread a([&] {
    a_id = std::this_thread::get_id();
    HiddenWindow window(a_log.Proc());
    EXPECT_TRUE(window.SetTimer(7, 5));
    timer_set.count_down();
    // Periodic: more than one tick arrives.
    EXPECT_TRUE(PumpUntil([&] { return a_log.Count(WM_TIMER) >= 2; }));
    window.Destroy();
    a_done.count_down();
  });
  std::thread b([&] {
    HiddenWindow window(b_log.Proc());
    timer_set.wait();
    while (!a_done.try_wait()) b_handled += PumpMessages(5ms);
  });
  a.join();
  b.join();

  EXPECT_EQ(b_handled, 0);
  EXPECT_EQ(b_log.Count(WM_TIMER), 0u);
  for (const Delivery& d : a_log.log()) {
    if (d.msg != WM_TIMER) continue;
    EXPECT_EQ(d.thread, a_id);
    EXPECT_EQ(d.wparam, 7u);
  }
}

TEST(MessageQueueTest, PostedMessagesWaitForTheOwnerToPumpAndKeepTheirOrder) {
  Recorder log;
  HiddenWindow window(log.Proc());
  std::thread worker([&] {
    // As a background search delivers: results, then "destroy yourself".
    EXPECT_TRUE(PostMessage(window.hwnd(), WM_USER + 101, 1, 42));
    EXPECT_TRUE(PostMessage(window.hwnd(), WM_USER + 101, 0, 0));
    // The worker's own pump sees nothing of the other thread's window.
    EXPECT_EQ(PumpMessages(0ms), 0);
  });
  worker.join();
  // Nothing was delivered behind the owner's back.
  EXPECT_TRUE(log.log().empty());

  EXPECT_EQ(PumpMessages(0ms), 2);
  std::vector<Delivery> got = log.log();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].thread, std::this_thread::get_id());
  EXPECT_EQ(got[0].msg, WM_USER + 101);
  EXPECT_EQ(got[0].wparam, 1u);
  EXPECT_EQ(got[0].lparam, 42);
  EXPECT_EQ(got[1].wparam, 0u);
}

TEST(MessageQueueTest, DestroyedWindowRefusesEverythingAndDropsWhatWasQueued) {
  Recorder log;
  HWND hwnd = CreateHiddenWindow(log.Proc());
  ASSERT_TRUE(hwnd);
  ASSERT_TRUE(PostMessage(hwnd, WM_USER, 1, 0));
  ASSERT_TRUE(SetTimer(hwnd, 1, 1));

  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(log.Count(WM_DESTROY), 1u);  // sent at once, not queued
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 2, 0));
  EXPECT_FALSE(SetTimer(hwnd, 2, 1));
  EXPECT_FALSE(KillTimer(hwnd, 1));
  EXPECT_FALSE(DestroyWindow(hwnd));

  std::this_thread::sleep_for(5ms);  // the timer would be due by now
  EXPECT_EQ(PumpMessages(0ms), 0);
  EXPECT_EQ(log.log().size(), 1u);
  EXPECT_FALSE(PostMessage(HWND{}, WM_USER, 0, 0));
}

TEST(MessageQueueTest, WindowsOfAnEndedThreadAreGone) {
  HWND hwnd;
  std::thread([&] { hwnd = CreateHiddenWindow([](HWND, UINT, WPARAM, LPARAM) {}); }).join();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
}

TEST(MessageQueueTest, OnlyTheOwnerThreadDestroysWithNotice) {
  Recorder log;
  HiddenWindow window(log.Proc());
  HWND hwnd = window.hwnd();
  std::thread([&] {
    EXPECT_FALSE(DestroyWindow(hwnd));
    // The owner object released elsewhere: the window goes without calling its procedure.
    window.Destroy();
  }).join();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(log.log().empty());
}

// The pattern of a search window: it destroys itself from its own procedure, and
// WM_DESTROY deletes the object that owns the window while the procedure runs.
TEST(MessageQueueTest, WindowMayDestroyItselfAndItsOwnerFromItsProcedure) {
  struct SelfDestroying {
    std::unique_ptr<SelfDestroying>* holder = nullptr;
    HiddenWindow window;
    std::string payload = std::string(100, 'x');  // touched after deletion, ASan would see it
  };
  bool destroyed = false;
  auto owner = std::make_unique<SelfDestroying>();
  owner->holder = &owner;
  SelfDestroying* self = owner.get();
  self->window = HiddenWindow([self, &destroyed](HWND hwnd, UINT msg, WPARAM w, LPARAM) {
    if (msg == WM_USER + 101 && w == 0) DestroyWindow(hwnd);
    if (msg == WM_DESTROY) {
      EXPECT_EQ(self->payload.size(), 100u);
      destroyed = true;
      self->holder->reset();
    }
  });
  HWND hwnd = self->window.hwnd();
  ASSERT_TRUE(PostMessage(hwnd, WM_USER + 101, 0, 0));
  ASSERT_TRUE(PostMessage(hwnd, WM_USER + 101, 0, 0));  // arrives after the window is gone

  EXPECT_EQ(PumpMessages(0ms), 1);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(owner, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(MessageQueueTest, MessagesPostedWhileHandlingWaitForTheNextPump) {
  int seen = 0;
  HiddenWindow window([&](HWND hwnd, UINT, WPARAM, LPARAM) {
    if (++seen == 1) PostMessage(hwnd, WM_USER, 0, 0);
  });
  ASSERT_TRUE(window.Post(WM_USER, 0, 0));
  EXPECT_EQ(PumpMessages(0ms), 1);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(PumpMessages(0ms), 1);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(PumpMessages(0ms), 0);
}

TEST(MessageQueueTest, TimersAreReplacedAndKilled) {
  Recorder log;
  HiddenWindow window(log.Proc());

  // A far timer set again with a short interval fires soon: the id was replaced.
  ASSERT_TRUE(window.SetTimer(3, 60'000));
  ASSERT_TRUE(window.SetTimer(3, 2));
  ASSERT_TRUE(PumpUntil([&] { return log.Count(WM_TIMER) >= 1; }));
  EXPECT_EQ(log.log().back().wparam, 3u);

  EXPECT_TRUE(window.KillTimer(3));
  EXPECT_FALSE(window.KillTimer(3));
  std::size_t ticks = log.Count(WM_TIMER);
  EXPECT_EQ(PumpMessages(30ms), 0);
  EXPECT_EQ(log.Count(WM_TIMER), ticks);
}

TEST(MessageQueueTest, TimerKilledWhileDueIsNotDelivered) {
  std::vector<WPARAM> ticks;
  HiddenWindow window([&](HWND hwnd, UINT msg, WPARAM id, LPARAM) {
    if (msg != WM_TIMER) return;
    ticks.push_back(id);
    KillTimer(hwnd, id == 1 ? 2 : 1);
  });
  ASSERT_TRUE(window.SetTimer(1, 1));
  ASSERT_TRUE(window.SetTimer(2, 1));
  std::this_thread::sleep_for(10ms);  // both are due
  EXPECT_EQ(PumpMessages(0ms), 1);
  EXPECT_EQ(ticks.size(), 1u);
}

TEST(MessageQueueTest, DescriptorTurnsReadableOnPostAndOnDueTimer) {
  Recorder log;
  HiddenWindow window(log.Proc());
  const int fd = MessageQueueFd();
  PumpMessages(0ms);
  EXPECT_FALSE(Readable(fd, 0));

  std::thread([&] { EXPECT_TRUE(window.Post(WM_USER, 5, 0)); }).join();
  EXPECT_TRUE(Readable(fd, 0));  // at once, not some time later
  EXPECT_EQ(PumpMessages(0ms), 1);
  EXPECT_FALSE(Readable(fd, 0));

  ASSERT_TRUE(window.SetTimer(1, 60'000));
  EXPECT_FALSE(Readable(fd, 0));  // a timer that is not due yet
  ASSERT_TRUE(window.SetTimer(2, 5));
  EXPECT_TRUE(Readable(fd, 5000));
  EXPECT_EQ(PumpMessages(0ms), 1);
  EXPECT_EQ(log.log().back().msg, WM_TIMER);
  EXPECT_EQ(log.log().back().wparam, 2u);

  ASSERT_TRUE(window.KillTimer(2));
  ASSERT_TRUE(window.KillTimer(1));
  EXPECT_FALSE(Readable(fd, 30));
}

TEST(MessageQueueTest, PumpWaitsForAPostFromAnotherThread) {
  Recorder log;
  HiddenWindow window(log.Proc());
  std::thread worker([&] {
    std::this_thread::sleep_for(10ms);
    window.Post(WM_USER, 0, 0);
  });
  EXPECT_EQ(PumpMessages(-1ms), 1);  // no limit: returns once the post is handled
  worker.join();
  EXPECT_EQ(PumpMessages(0ms), 0);
}

}  // namespace
}  // namespace riviz
