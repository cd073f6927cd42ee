// Allocating and freeing client buffers.
#include "directory/dir_buffer.h"

#include "automation/framework_errors.h"

namespace riviz {

void DirBuffer::Allocate(std::uint32_t n) {
  Free();
  if (n == 0) return;
  KrBufferHandle handle = 0;
  if (KrDSAllocBuffer(n, &handle) != 0 || handle == 0) {
    ThrowFrameworkError(FrameworkError::kOutOfMemory);
  }
  // Set only after success, so a failed allocation leaves handle and size at 0 and the destructor
  // has nothing to free.
  handle_ = handle;
  size_ = n;
}

void DirBuffer::Free() noexcept {
  if (handle_ != 0) KrDSFreeBuffer(handle_);
  handle_ = 0;
  size_ = 0;
}

}  // namespace riviz
