// BSTR allocation: one heap block of a 32-bit byte count, the bytes and a terminating zero.
#include "automation/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace riviz {
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR s) { return reinterpret_cast<std::uint32_t*>(s - kPrefix); }

}  // namespace

BSTR SysAllocStringLen(const char* text, std::uint32_t length) {
  // The block must hold the prefix, the bytes and the zero without wrapping.
  if (length > std::numeric_limits<std::size_t>::max() - kPrefix - 1) return nullptr;
  char* block = static_cast<char*>(std::malloc(kPrefix + length + 1));
  if (!block) return nullptr;
  std::memcpy(block, &length, kPrefix);
  BSTR s = block + kPrefix;
  if (text && length) {
    std::memcpy(s, text, length);
  } else if (length) {
    std::memset(s, 0, length);
  }
  s[length] = '\0';
  return s;
}

BSTR SysAllocString(const char* text) {
  if (!text) return nullptr;
  std::size_t n = std::strlen(text);
  if (n > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  return SysAllocStringLen(text, static_cast<std::uint32_t>(n));
}

BSTR SysAllocStringView(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  // An empty view still gives an empty (non-null) string, as a copied "" would.
  return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

void SysFreeString(BSTR s) {
  if (s) std::free(s - kPrefix);
}

std::uint32_t SysStringLen(BSTR s) {
  if (!s) return 0;
  std::uint32_t n;
  std::memcpy(&n, PrefixOf(s), kPrefix);
  return n;
}

std::uint32_t SysStringByteLen(BSTR s) { return SysStringLen(s); }

bool SysReAllocString(BSTR* s, const char* text) {
  if (!s) return false;
  BSTR fresh = nullptr;
  if (text) {
    fresh = SysAllocString(text);
    if (!fresh) return false;
  }
  SysFreeString(*s);
  *s = fresh;
  return true;
}

std::string_view BstrView(BSTR s) {
  return s ? std::string_view(s, SysStringLen(s)) : std::string_view{};
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(s_);
    s_ = other.Detach();
  }
  return *this;
}

}  // namespace riviz
