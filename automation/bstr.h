// BSTR: length-prefixed 8-bit (UTF-8) text, and Bstr, the owner that frees it.
//
// Layout: a 32-bit byte count, then the bytes, then a terminating zero; a BSTR
// points at the first byte, so it reads as a C string too. A null BSTR is the
// empty string. Ownership: whoever allocates (or receives an [out] BSTR) frees
// it with SysFreeString; an [in] BSTR stays the caller's. Thread-safe: BSTRs are
// plain heap blocks and may move between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace riviz {

using BSTR = char*;

BSTR SysAllocString(const char* text);                           // null text gives null
BSTR SysAllocStringLen(const char* text, std::uint32_t length);  // text may be null: zero bytes
BSTR SysAllocStringView(std::string_view text);
void SysFreeString(BSTR s);
std::uint32_t SysStringLen(BSTR s);
std::uint32_t SysStringByteLen(BSTR s);
// Replaces *s with a copy of text; returns false (and keeps *s) when out of memory.
bool SysReAllocString(BSTR* s, const char* text);

// The text of a BSTR as a view (empty for null).
std::string_view BstrView(BSTR s);

// Owns one BSTR. Moves, never copies implicitly.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view text) : s_(SysAllocStringView(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : s_(other.Detach()) {}
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr() { SysFreeString(s_); }

  static Bstr Adopt(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
  }
  BSTR get() const { return s_; }
  BSTR Detach() {
    BSTR s = s_;
    s_ = nullptr;
    return s;
  }
  BSTR* Receive() {
    Reset();
    return &s_;
  }  // for [out] parameters
  void Reset() {
    SysFreeString(s_);
    s_ = nullptr;
  }
  BSTR Copy() const { return SysAllocStringLen(s_, SysStringLen(s_)); }

  std::string_view view() const { return BstrView(s_); }
  std::string str() const { return std::string(view()); }
  std::uint32_t size() const { return SysStringLen(s_); }
  bool empty() const { return size() == 0; }

 private:
  BSTR s_ = nullptr;
};

}  // namespace riviz
