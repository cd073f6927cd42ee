// The checkpointing thread of a bulk load: passive checkpoints on a connection of its own, as often as the writer commits.
#include "dircli/store/wal_checkpointer.h"

#include <utility>

#include "dircli/store/sqlite_db.h"

namespace dircli::store {

WalCheckpointer::WalCheckpointer(std::string path)
    : path_(std::move(path)), thread_([this] { Run(); }) {}

WalCheckpointer::~WalCheckpointer() { (void)Finish(); }

void WalCheckpointer::Committed() {
  std::lock_guard lock(mutex_);
  ++asked_;
  wake_.notify_one();
}

bool WalCheckpointer::failed() {
  std::lock_guard lock(mutex_);
  return ended_ && !stopping_;
}

void WalCheckpointer::CatchUp() {
  std::unique_lock lock(mutex_);
  // A thread that ended on a failure never brings done_ up to asked_, so ended_ must release the
  // wait too.
  passed_.wait(lock, [&] { return done_ == asked_ || ended_; });
}

bool WalCheckpointer::Finish() {
  {
    std::lock_guard lock(mutex_);
    // Only the first call adds a pass; the destructor's call after an explicit Finish() adds none
    // and finds nothing to join.
    if (!stopping_) ++asked_;
    stopping_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  return ok_;
}

void WalCheckpointer::Run() {
  auto db = Db::Open(path_, false);
  ok_ = db.ok();
  while (ok_) {
    uint64_t target = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return asked_ != done_ || stopping_; });
      // Stopping alone does not end the loop: the pass Finish() asked for runs first.
      if (asked_ == done_) break;
      target = asked_;
    }
    int frames = 0;
    if (!(*db)->CheckpointPassive(&frames)) ok_ = false;
    wal_frames_.store(frames, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    // Commits made during the pass stay owed: with asked_ 3 at its start and 5 now, done_ becomes
    // 3 and one more pass covers both.
    done_ = target;
    passed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  passed_.notify_all();
}

}  // namespace dircli::store
