// KtrRunner: runs the built ktr binary in a child process with a chosen client configuration and collects its exit status and output.
//
// One per test, on the test's thread. Output files live in the given folder and are removed
// after each run; the folder's path in the output is replaced by "<DIR>". A run may be given a
// file size limit, which stops the child at a write as a full disk or a kill would.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace riviz::testing {

struct KtrOutcome {
  int status = -1;  // the exit status; -1 when a signal ended the child
  int signal = 0;   // the signal that ended it
  std::string out;
  std::string err;
};

// A limit on the size of every file the child writes (RLIMIT_FSIZE). A write past it ends the
// child with SIGXFSZ, at that write; with fail_writes the write fails instead (EFBIG), as it
// would on a full disk, and the child goes on.
struct KtrFileLimit {
  rlim_t bytes = RLIM_INFINITY;
  bool fail_writes = false;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class KtrRunner {
 public:
  KtrRunner(std::filesystem::path folder, std::string config)
      : folder_(std::move(folder)), config_(std::move(config)) {}

  KtrOutcome Run(const std::vector<std::string>& args, const KtrFileLimit& limit = {}) const {
    const std::string out_path = (folder_ / ".out").string(),
                      err_path = (folder_ / ".err").string();
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
      if (!std::string_view(*e).starts_with("KTR_CLIENT_CONFIG=")) env_words.emplace_back(*e);
    }
    env_words.push_back("KTR_CLIENT_CONFIG=" + config_);
    std::vector<char*> envp;
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{KTR_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (limit.bytes != RLIM_INFINITY) {
        const struct rlimit no_core { 0, 0 }, fsize{limit.bytes, limit.bytes};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &fsize);
        if (limit.fail_writes) ::signal(SIGXFSZ, SIG_IGN);  // kept across exec
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    KtrOutcome run;
    int wstatus = 0;
    if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid) {
      if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
      if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
    }
    run.out = ReplaceAll(ReadWholeFile(out_path), folder_.string(), "<DIR>");
    run.err = ReplaceAll(ReadWholeFile(err_path), folder_.string(), "<DIR>");
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return run;
  }

 private:
  std::filesystem::path folder_;
  std::string config_;
};

}  // namespace riviz::testing
