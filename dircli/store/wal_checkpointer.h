// WalCheckpointer: passive checkpoints of one store on a thread and connection of their own, beside a writer that goes on writing.
//
// Committed() asks for one more pass; a pass copies every frame that no reader still needs, so
// one asked for while another runs follows it. It never waits on the writer, nor the writer on
// it: the writer's open transaction only keeps its own snapshot's frames from being copied.
//
// The WAL starts again from its beginning only when a write transaction begins with every
// frame copied, which a writer that goes straight on to its next batch never sees: the WAL
// would grow by the whole load. Past kWalFramesBeforeRestart frames the writer waits once for
// the copy of what it committed (CatchUp), so that its next batch starts the WAL again.
//
// Threading: made, asked and finished by the writer's thread; it owns and joins its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace dircli::store {

class WalCheckpointer {
 public:
  // Starts the thread; throws when the system has none to give.
  explicit WalCheckpointer(std::string path);
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  ~WalCheckpointer();

  static constexpr int kWalFramesBeforeRestart = 1 << 18;

  void Committed();
  // Whether the thread ended before it was asked to: its connection failed.
  bool failed();
  // Frames in the WAL at the last pass.
  int wal_frames() const { return wal_frames_.load(std::memory_order_relaxed); }
  // Waits for a pass that began after the last Committed() to end.
  void CatchUp();
  // One last pass over everything committed so far, then the thread ends. False when some
  // pass failed: the caller then checkpoints on its own connection.
  bool Finish();

 private:
  void Run();

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_, passed_;
  uint64_t asked_ = 0, done_ = 0;  // passes asked for and passes made, under mutex_
  bool stopping_ = false, ended_ = false;
  bool ok_ = true;  // written by the thread alone until it ended
  std::atomic<int> wal_frames_{0};
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace dircli::store
