// ConfigWatch: tells cheaply whether the configuration file may have changed, by inotify.
//
// The file and its folder are watched (an atomic save renames a new file into the folder;
// a folder that does not exist yet is watched through its nearest existing ancestor). The
// kernel queues an event inside the writer's own system call, so a change made before
// Check() is always seen by it. Where inotify cannot answer (no instance or watch left, a
// relative path, a symbolic link on the way) the watch stays disarmed and the caller falls
// back to comparing the file's status. Owns its inotify descriptor. Not thread-safe: the
// caller serialises every call (the configuration cache holds its mutex). After fork() the
// child's copy disarms itself instead of reading events that belong to the parent.
#pragma once

#include <string>

namespace dircli {

class ConfigWatch {
 public:
  enum class Verdict {
    kUnchanged,    // watched, and nothing touched the file since Arm
    kChanged,      // watched, and something touched it (or may have): read it again
    kNotWatching,  // no watch for this path: compare the file's status instead
  };

  ConfigWatch() = default;
  ConfigWatch(const ConfigWatch&) = delete;
  ConfigWatch& operator=(const ConfigWatch&) = delete;
  ~ConfigWatch();

  // Drains pending events; one ioctl() that finds the queue empty when nothing happened.
  // kChanged disarms the watch until the next Arm.
  Verdict Check(const std::string& path);

  // Watches path afresh, dropping earlier watches and events. Call before reading the
  // file, so a change made while it is read shows at the next Check. False (disarmed)
  // when inotify cannot watch this path.
  bool Arm(const std::string& path);

  bool armed() const { return fd_ >= 0 && !path_.empty(); }

 private:
  void Disarm();

  int fd_ = -1;
  std::string path_;       // the file watched; empty when disarmed
  int file_wd_ = -1;       // the file itself, when it exists
  int dir_wd_ = -1;        // its folder, or the nearest existing ancestor
  std::string dir_child_;  // the name under dir_wd_ that leads to the file
  unsigned fork_generation_ = 0;
};

}  // namespace dircli
