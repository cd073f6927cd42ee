// Salted slow password hashes (yescrypt through libcrypt); a password is never stored in the clear.
//
// Thread-safe: uses the reentrant libcrypt calls only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dircli/admin.h"

namespace dircli {

// The longest password libcrypt hashes whole; HashPassword refuses longer ones.
inline constexpr std::size_t kMaxPasswordBytes = 511;

// A new salted hash of password ("$y$..."); empty when the system cannot hash.
using admin::HashPassword;

// True when password matches the stored hash; compares in constant time.
bool VerifyPassword(std::string_view password, std::string_view stored_hash);

}  // namespace dircli
