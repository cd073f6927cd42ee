// DirBuffer: the owner of one client request or result buffer.
//
// A buffer is freed when its owner ends or reallocates. A failed allocation
// raises the framework's out-of-memory error (bare E_OUTOFMEMORY).
// Threading: a buffer is used with contexts of the thread that owns them.
#pragma once

#include <cstdint>

#include "dircli/include/kr_dircli.h"
#include "dircli/include/kr_handles.h"

namespace riviz {

class DirBuffer {
 public:
  // The size of every request and result buffer unless an operation says otherwise.
  static constexpr std::uint32_t kDefaultSize = 4096;

  DirBuffer() = default;
  // Allocates size bytes at once when size is not 0.
  explicit DirBuffer(std::uint32_t size) {
    if (size != 0) Allocate(size);
  }
  DirBuffer(const DirBuffer&) = delete;
  DirBuffer& operator=(const DirBuffer&) = delete;
  ~DirBuffer() { Free(); }

  // Frees the buffer held; then, for n other than 0, allocates n bytes.
  void Allocate(std::uint32_t n);

  KrBufferHandle handle() const noexcept { return buffer_.get(); }
  std::uint32_t size() const noexcept { return size_; }

 private:
  void Free() noexcept;

  std::uint32_t size_ = 0;
  kr::Buffer buffer_;
};

}  // namespace riviz
