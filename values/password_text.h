// PasswordText: one password held in memory by its owner alone, wiped when it is replaced, cleared or destroyed.
//
// The text lives in one block of exactly its length plus a terminating zero,
// allocated once per Assign and never grown or copied, so no stale copy is
// left behind in freed memory; the block is wiped with explicit_bzero before
// it is freed. The object cannot be copied; c_str() is for handing the text
// to the client for the duration of a call.
// Threading: the owner's thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace riviz {

class PasswordText {
 public:
  PasswordText() = default;
  PasswordText(const PasswordText&) = delete;
  PasswordText& operator=(const PasswordText&) = delete;
  ~PasswordText() { Clear(); }

  // Holds a copy of text; the text held before is wiped first.
  void Assign(std::string_view text);
  // Wipes and frees the text; afterwards the object holds the empty text.
  void Clear() noexcept;

  // The zero-terminated text ("" when none is held); valid until the next
  // Assign or Clear.
  const char* c_str() const noexcept { return text_ ? text_.get() : ""; }
  bool held() const noexcept { return text_ != nullptr; }

 private:
  std::unique_ptr<char[]> text_;
  std::size_t size_ = 0;
};

// Wipes size bytes at data with explicit_bzero (which the compiler may not leave out).
void WipeBytes(void* data, std::size_t size) noexcept;

}  // namespace riviz
