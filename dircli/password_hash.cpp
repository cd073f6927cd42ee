// Salted slow password hashes through libcrypt's reentrant calls, yescrypt for every new hash.
#include "dircli/password_hash.h"

#include <crypt.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <memory>

namespace dircli {
namespace {

// Hash methods accepted when checking a stored hash: salted and slow ones
// only, so a weak legacy hash (or plain text) can never stand in for one.
constexpr std::string_view kAcceptedPrefixes[] = {"$y$",  "$gy$", "$7$", "$2b$",
                                                  "$2y$", "$6$",  "$5$"};

// crypt_data is large (about 32 KiB), so it lives on the heap, and it holds
// the phrase while hashing, so it is wiped before it is freed.
struct CryptData {
  crypt_data data{};
  ~CryptData() { explicit_bzero(&data, sizeof data); }
};

static_assert(kMaxPasswordBytes + 1 == CRYPT_MAX_PASSPHRASE_SIZE);

// A phrase libcrypt can take without silently cutting it short.
bool Hashable(std::string_view password) {
  return password.find('\0') == std::string_view::npos && password.size() <= kMaxPasswordBytes;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // Walks the longer string whatever the contents, so the time depends on lengths only.
  const std::size_t n = std::max(a.size(), b.size());
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace

std::string admin::HashPassword(std::string_view password) {
  if (!Hashable(password)) return {};
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  // Count 0 and no random bytes: libcrypt picks its default cost and draws the salt itself.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting.data(), static_cast<int>(setting.size())))
    return {};
  const std::string phrase(password);
  auto work = std::make_unique<CryptData>();
  const char* hashed = crypt_rn(phrase.c_str(), setting.data(), &work->data, sizeof work->data);
  if (!hashed || hashed[0] == '*') return {};
  return hashed;
}

bool VerifyPassword(std::string_view password, std::string_view stored_hash) {
  if (!Hashable(password) || stored_hash.find('\0') != std::string_view::npos) return false;
  if (std::ranges::none_of(kAcceptedPrefixes,
                           [&](std::string_view p) { return stored_hash.starts_with(p); })) {
    return false;
  }
  const std::string phrase(password);
  const std::string setting(stored_hash);
  auto work = std::make_unique<CryptData>();
  const char* hashed = crypt_rn(phrase.c_str(), setting.c_str(), &work->data, sizeof work->data);
  if (!hashed || hashed[0] == '*') return false;
  return ConstantTimeEqual(hashed, stored_hash);
}

}  // namespace dircli
