// RivizRunner: runs the built riviz program in a child process with its own home, data and configuration folders, and collects its exit status and output.
//
// The child gets HOME, XDG_CONFIG_HOME and XDG_DATA_HOME inside the test's
// folder and, when one is given, KTR_CLIENT_CONFIG; it runs in a session of
// its own, without a controlling terminal, with standard input from
// /dev/null. The folder's path in the output reads "<DIR>".
// Threading: the test's thread; Start and Finish let several runs overlap.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace riviz::testing {

struct RivizOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

class RivizRunner {
 public:
  // config: the KTR_CLIENT_CONFIG of the child; none leaves it unset.
  RivizRunner(std::filesystem::path folder, std::optional<std::string> config)
      : folder_(std::move(folder)), config_(std::move(config)) {}

  RivizOutcome Run(const std::vector<std::string>& args) const { return Finish(Start(args)); }

  struct Started {
    pid_t pid = -1;
    std::string out_path, err_path;
  };

  Started Start(const std::vector<std::string>& args) const {
    static int serial = 0;
    const std::string tag = std::to_string(++serial);
    Started run{-1, (folder_ / (".out" + tag)).string(), (folder_ / (".err" + tag)).string()};
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
      std::string_view word(*e);
      bool replaced = false;
      for (std::string_view name :
           {"KTR_CLIENT_CONFIG=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="}) {
        replaced = replaced || word.starts_with(name);
      }
      if (!replaced) env_words.emplace_back(word);
    }
    env_words.push_back("HOME=" + (folder_ / "home").string());
    env_words.push_back("XDG_CONFIG_HOME=" + (folder_ / "config").string());
    env_words.push_back("XDG_DATA_HOME=" + (folder_ / "data").string());
    if (config_) env_words.push_back("KTR_CLIENT_CONFIG=" + *config_);
    std::vector<char*> envp;
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{RIVIZ_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    run.pid = ::fork();
    if (run.pid == 0) {
      ::setsid();  // no controlling terminal: nothing may prompt on the tester's
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(run.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return run;
  }

  RivizOutcome Finish(const Started& run) const {
    RivizOutcome outcome;
    int wstatus = 0;
    if (run.pid > 0 && ::waitpid(run.pid, &wstatus, 0) == run.pid && WIFEXITED(wstatus))
      outcome.status = WEXITSTATUS(wstatus);
    outcome.out = Masked(Read(run.out_path));
    outcome.err = Masked(Read(run.err_path));
    std::filesystem::remove(run.out_path);
    std::filesystem::remove(run.err_path);
    return outcome;
  }

 private:
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string Masked(std::string text) const {
    const std::string from = folder_.string();
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), "<DIR>");
    }
    return text;
  }

  std::filesystem::path folder_;
  std::optional<std::string> config_;
};

}  // namespace riviz::testing
