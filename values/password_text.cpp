// PasswordText: the wiped password buffer.
#include "values/password_text.h"

#include <string.h>

namespace riviz {

void WipeBytes(void* data, std::size_t size) noexcept {
  if (data && size != 0) explicit_bzero(data, size);
}

void PasswordText::Assign(std::string_view text) {
  Clear();
  // Allocated before anything is copied: a failed allocation leaves nothing behind.
  auto block = std::make_unique<char[]>(text.size() + 1);
  text.copy(block.get(), text.size());
  block[text.size()] = '\0';
  text_ = std::move(block);
  size_ = text.size();
}

void PasswordText::Clear() noexcept {
  WipeBytes(text_.get(), size_ + (text_ ? 1 : 0));
  text_.reset();
  size_ = 0;
}

}  // namespace riviz
