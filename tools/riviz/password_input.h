// Reading the passwords of "riviz passwd": from the terminal without echo, or from an owner-only file; Secret, the text that is wiped when it goes.
//
// A password never appears in output or in an error text: errors name the
// file or the terminal, never what was read. Buffers holding a password are
// wiped (explicit_bzero) when they are let go, and so are the BSTR
// arguments that carried one into the object model (WipeText).
// Threading: the main thread; reading from the terminal catches SIGINT for
// its duration so that the terminal's echo is restored before the process
// ends by it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace riviz::cli {

class Secret {
 public:
  static constexpr std::size_t kCapacity = 1024;

  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { Clear(); }

  std::string_view view() const { return {bytes_.data(), size_}; }
  bool empty() const { return size_ == 0; }
  // False, and the secret unchanged, when it would grow beyond kCapacity.
  bool Append(char c);
  void Clear();

 private:
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

struct PasswordChange {
  Secret new_password;
  Secret old_password;  // empty: set the password without the old one
};

// The file's first line is the new password, its second, when there is one,
// the old. The file must be a regular file that neither its group nor others
// may read or write. Throws UsageError (naming the file) otherwise, or when
// the new password is empty.
void ReadPasswordFile(const std::string& path, PasswordChange* out);

// Asks on the controlling terminal, echo off: the old password (empty for
// none), the new one and the new one again. Throws UsageError when there is
// no terminal, when the two new ones differ or the new one is empty.
void ReadPasswordsFromTerminal(std::string_view full_name, PasswordChange* out);

// Overwrites the text of a VT_BSTR argument in place before it is freed.
void WipeText(Variant& value);

}  // namespace riviz::cli
