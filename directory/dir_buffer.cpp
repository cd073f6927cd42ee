// Allocating and freeing client buffers.
#include "directory/dir_buffer.h"

#include "automation/framework_errors.h"

namespace riviz {

void DirBuffer::Allocate(std::uint32_t n) {
  Free();
  if (n == 0) return;
  if (KrDSAllocBuffer(n, buffer_.Receive()) != 0 || !buffer_) {
    ThrowFrameworkError(FrameworkError::kOutOfMemory);
  }
  size_ = n;
}

void DirBuffer::Free() noexcept {
  buffer_.Reset();
  size_ = 0;
}

}  // namespace riviz
