// ChildProcess: a program the soak runs beside itself, started with this process's environment and waited for with a deadline.
//
// A child belongs to the thread that started it, which waits for it. One still running when its
// owner goes is killed and reaped, so a failed test leaves no process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace soak {

class ChildProcess {
 public:
  // Runs argv (argv[0] a path) with its output and errors going to the files named (created
  // owner-only); an empty name leaves that stream as this process has it.
  ChildProcess(const std::vector<std::string>& argv, const std::string& out,
               const std::string& err);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The spawn's error number when the child did not start, else 0.
  int start_error() const { return start_error_; }
  // Waits until the child ends and answers its wait status; past deadline the child is killed
  // and the answer is nullopt.
  std::optional<int> Wait(std::chrono::steady_clock::time_point deadline);

 private:
  pid_t pid_ = -1;
  int start_error_ = 0;
};

// "exit 0", "exit 1", "signal 11": a wait status in words.
std::string DescribeStatus(int status);

}  // namespace soak
