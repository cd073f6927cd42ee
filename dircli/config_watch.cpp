// Watching the configuration file with inotify: arming the watches, draining and judging events.
#include "dircli/config_watch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dircli {
namespace {

// Bumped in the child after fork(): an inotify descriptor inherited from the parent shares
// the parent's queue, and reading it would take events the parent needs.
std::atomic<unsigned> g_fork_generation{0};

void RegisterForkHandler() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_fork_generation.fetch_add(1); });
    return true;
  }();
  (void)registered;
}

constexpr uint32_t kDirMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kFileMask =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// The folder part of an absolute path ("/" for a file at the top).
std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Base(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// True when the folder is reached without a symbolic link or a "." / ".." step: only then
// does a watch on it see every change of what the path names.
bool IsCanonicalFolder(const std::string& dir) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.c_str(), nullptr), &std::free);
  return real && dir == real.get();
}

}  // namespace

ConfigWatch::~ConfigWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void ConfigWatch::Disarm() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  file_wd_ = dir_wd_ = -1;
  dir_child_.clear();
}

bool ConfigWatch::Arm(const std::string& path) {
  RegisterForkHandler();
  // A fresh instance drops the old watches and any event still queued for them.
  Disarm();
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  fork_generation_ = g_fork_generation.load();

  // The watch on the folder comes first: a file renamed in after it shows as an event.
  std::string dir = Parent(path);
  std::string child = Base(path);
  for (;;) {
    dir_wd_ = ::inotify_add_watch(fd_, dir.c_str(), kDirMask);
    if (dir_wd_ >= 0) break;
    if ((errno != ENOENT && errno != ENOTDIR) || dir == "/") {
      Disarm();
      return false;
    }
    child = Base(dir);
    dir = Parent(dir);
  }
  if (!IsCanonicalFolder(dir)) {
    Disarm();
    return false;
  }
  dir_child_ = child;
  if (dir == Parent(path)) {
    file_wd_ = ::inotify_add_watch(fd_, path.c_str(), kFileMask | IN_DONT_FOLLOW);
    // No file yet is fine: its creation shows on the folder.
    if (file_wd_ < 0 && errno != ENOENT) {
      Disarm();
      return false;
    }
  }
  path_ = path;
  return true;
}

ConfigWatch::Verdict ConfigWatch::Check(const std::string& path) {
  if (fd_ >= 0 && fork_generation_ != g_fork_generation.load()) Disarm();
  if (!armed() || path != path_) return Verdict::kNotWatching;
  // An empty queue is the common answer, and asking for its size is cheaper than a read that
  // fails. The kernel queues an event before the writer's call returns, so zero means quiet.
  int queued = 0;
  if (::ioctl(fd_, FIONREAD, &queued) == 0 && queued == 0) return Verdict::kUnchanged;
  alignas(inotify_event) char events[4096];
  bool changed = false;
  for (;;) {
    ssize_t n = ::read(fd_, events, sizeof events);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      changed = true;  // a failing watch can no longer vouch for the file
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        changed = true;
      } else if (event->wd == file_wd_) {
        changed = true;
      } else if (event->wd == dir_wd_) {
        // Named events are about entries of the folder; only the one on our way counts.
        changed = changed || event->len == 0 || dir_child_ == event->name;
      }
    }
  }
  if (!changed) return Verdict::kUnchanged;
  Disarm();
  return Verdict::kChanged;
}

}  // namespace dircli
