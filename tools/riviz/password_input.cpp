// Passwords from an owner-only file or from the terminal with echo off.
#include "tools/riviz/password_input.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_handle.h"
#include "tools/riviz/session.h"

namespace riviz::cli {
namespace {

// Fills a PasswordChange from a file or from /dev/tty and reports what it refuses as a UsageError.
// On the terminal path QuietTerminal turns the echo off and catches SIGINT; the handler only sets
// this flag, which ReadLine tests when a read returns. ReadLine then throws, and the unwinding
// runs the destructor of QuietTerminal, which restores the terminal and raises the signal again.
// ReadLine must therefore be called while a QuietTerminal lives.
volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// The terminal with echo off and SIGINT caught while it lasts; both are put
// back when it goes.
class QuietTerminal {
 public:
  explicit QuietTerminal(int fd) : fd_(fd) {
    g_interrupted = 0;
    struct sigaction quiet {};
    quiet.sa_handler = OnInterrupt;
    sigemptyset(&quiet.sa_mask);
    // No SA_RESTART: the read in progress returns, so the echo comes back first.
    ::sigaction(SIGINT, &quiet, &previous_action_);
    if (::tcgetattr(fd_, &previous_) == 0) {
      termios silent = previous_;
      // Only the copy is changed, so previous_ still holds the state to go back to. ECHONL keeps
      // the Enter key visible, so the next prompt starts on a new line.
      silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      silent.c_lflag |= ECHONL;
      // TCSAFLUSH drops what was typed before the echo went off. The destructor puts the settings
      // back only if this change succeeded.
      restore_ = ::tcsetattr(fd_, TCSAFLUSH, &silent) == 0;
    }
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;
  // The order is fixed: echo first, then the old signal action, then the signal. Raised earlier,
  // it would only reach OnInterrupt and set the flag again.
  ~QuietTerminal() {
    if (restore_) ::tcsetattr(fd_, TCSAFLUSH, &previous_);
    ::sigaction(SIGINT, &previous_action_, nullptr);
    // Ended by Ctrl-C: end as Ctrl-C ends a program, now that the echo is back.
    if (g_interrupted) ::raise(SIGINT);
  }

 private:
  int fd_;
  termios previous_{};
  bool restore_ = false;
  struct sigaction previous_action_ {};
};

// A write may take only part of the text, so the rest is offered again until none is left.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR && !g_interrupted) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line typed at the terminal, without its line end.
void ReadLine(int fd, std::string_view prompt, Secret* out) {
  WriteAll(fd, prompt);
  out->Clear();
  for (;;) {
    // Reading one byte at a time keeps the password out of any further buffer that would need
    // wiping. End of input ends the line just as a newline does.
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR && !g_interrupted) continue;
    if (n < 0 || g_interrupted) throw UsageError("reading the password was interrupted");
    if (n == 0 || c == '\n') return;
    if (c == '\r') continue;
    if (!out->Append(c)) throw UsageError("the password typed is too long");
  }
}

}  // namespace

bool Secret::Append(char c) {
  if (size_ == bytes_.size()) return false;
  bytes_[size_++] = c;
  return true;
}

// Wipes the whole array, not just the used part; explicit_bzero is not optimised away as a plain
// memset before destruction may be.
void Secret::Clear() {
  ::explicit_bzero(bytes_.data(), bytes_.size());
  size_ = 0;
}

void ReadPasswordFile(const std::string& path, PasswordChange* out) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file) throw UsageError("cannot open the password file " + path + ": " + ::strerror(errno));
  struct stat st {};
  // The open descriptor is examined rather than the path, so the file checked is the file read.
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw UsageError("the password file " + path + " is not a regular file");
  // The mask covers all the group and other bits: mode 0640 leaves 040 and is refused, 0600 leaves
  // 0 and passes.
  if ((st.st_mode & 077) != 0) {
    throw UsageError("the password file " + path +
                     " may be read or written by others: make it owner-only (chmod 600)");
  }
  out->new_password.Clear();
  out->old_password.Clear();
  Secret* line = &out->new_password;
  std::array<char, 512> chunk{};
  bool ended = false;
  for (;;) {
    ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::explicit_bzero(chunk.data(), chunk.size());
      throw UsageError("cannot read the password file " + path + ": " + ::strerror(errno));
    }
    if (n == 0) break;
    // The target moves from the new to the old password at the first newline, even when that falls
    // between two chunks. "new\r\nold" gives "new" and "old": carriage returns are dropped and the
    // last line needs no newline.
    for (ssize_t i = 0; i < n && !ended; ++i) {
      const char c = chunk[static_cast<std::size_t>(i)];
      if (c == '\r') continue;
      if (c == '\n') {
        // Lines after the old password are not read.
        if (line == &out->old_password) ended = true;
        line = &out->old_password;
        continue;
      }
      if (!line->Append(c)) {
        ::explicit_bzero(chunk.data(), chunk.size());
        throw UsageError("a line of the password file " + path + " is too long");
      }
    }
    if (ended) break;
  }
  ::explicit_bzero(chunk.data(), chunk.size());
  if (out->new_password.empty())
    throw UsageError("the password file " + path + " holds no new password on its first line");
}

void ReadPasswordsFromTerminal(std::string_view full_name, PasswordChange* out) {
  FileHandle tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!tty || !::isatty(tty.get())) {
    throw UsageError("no terminal to read the passwords from: give them with --password-file FILE");
  }
  WriteAll(tty.get(), "Password of " + std::string(full_name) + "\n");
  // Declared after tty and so destroyed before it, while the descriptor it restores is still open.
  QuietTerminal quiet(tty.get());
  ReadLine(tty.get(), "Old password (empty if none): ", &out->old_password);
  ReadLine(tty.get(), "New password: ", &out->new_password);
  Secret again;
  ReadLine(tty.get(), "New password again: ", &again);
  if (out->new_password.empty()) throw UsageError("the new password is empty");
  if (again.view() != out->new_password.view()) throw UsageError("the two new passwords differ");
}

// A null BSTR stands for an empty string and needs no wiping. The byte length comes from the BSTR
// itself, so text after an embedded null is overwritten too.
void WipeText(Variant& value) {
  if (value.vt() != VT_BSTR || !value.get().bstrVal) return;
  ::explicit_bzero(value.get().bstrVal, SysStringByteLen(value.get().bstrVal));
}

}  // namespace riviz::cli
