// soak_writer: a writer process of the soak, changing its own part of the tree until its time is up and logging each change that succeeded.
//
// usage: soak_writer PART PREFIX SEED SECONDS LOG
// The tree is the default one of the client configuration ($KTR_CLIENT_CONFIG). Each change
// line (part_model.h) is appended to LOG as soon as its call has returned success, so a reader
// of the log may count on the change being in the store. Faults go to LOG as "fault ..." lines;
// the counts follow at the end ("count ..."), then "end". Exit status 0, 1 after a fault, 2 for
// bad arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/soak/part_writer.h"

namespace {

// Appends whole lines to a file, each with one write.
class LineLog {
 public:
  explicit LineLog(const char* path)
      : fd_(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
  LineLog(const LineLog&) = delete;
  LineLog& operator=(const LineLog&) = delete;
  ~LineLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  void Write(const std::string& text) {
    const std::string line = text + "\n";
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) std::_Exit(3);  // a log that loses lines would make the expectations wrong
      done += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
};

constexpr int kMostFaultLines = 100;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: soak_writer PART PREFIX SEED SECONDS LOG\n";
    return 2;
  }
  char* end = nullptr;
  const uint64_t seed = std::strtoull(argv[3], &end, 10);
  const double seconds = std::strtod(argv[4], &end);
  LineLog log(argv[5]);
  if (!log.ok() || !(seconds >= 0)) {
    std::cerr << "soak_writer: cannot write " << argv[5] << " or bad SECONDS\n";
    return 2;
  }
  int faults = 0;
  soak::Sink fault = [&](const std::string& what) {
    if (++faults <= kMostFaultLines) log.Write("fault " + what);
  };
  soak::OpCounts counts;
  {
    soak::SoakClient client;
    if (client.status() != KR_OK) {
      fault("no context: " + std::to_string(client.status()));
    } else {
      soak::PartWriter writer(
          client, argv[1], argv[2], seed, [&](const std::string& line) { log.Write(line); }, fault,
          counts);
      const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < stop) writer.Step();
    }
  }
  std::ostringstream lines;
  counts.WriteLines(lines);
  std::istringstream all(lines.str());
  for (std::string line; std::getline(all, line);) log.Write(line);
  log.Write("end");
  return faults ? 1 : 0;
}
