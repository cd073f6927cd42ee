/* kr_handles.h: C++ owners of the client's handles, each freed by its matching call when its owner goes.
 *
 * Header-only over kr_dircli.h, for C++ hosts of the client (the object model and the tools),
 * with the context on one tree that the tools' commands open (TreeContext).
 * An owner holds one handle or none (0; -1 for an iteration), moves but never copies, and frees
 * what it holds on every path out of its scope; freeing's result is not looked at, as nothing
 * can be done about it there. Threading: as the handles (kr_dircli.h convention 3), an owner is
 * used and ended on the thread of the context its handle belongs to.
 */
#ifndef KR_HANDLES_H
#define KR_HANDLES_H

#ifdef __cplusplus

#include <cstdint>
#include <string>
#include <utility>

#include "kr_dircli.h"

namespace kr {

// One handle and the call that frees it (Free: a callable with the empty value kEmpty).
template <typename Handle, typename Free>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Free free) noexcept : free_(free) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, Free::kEmpty)), free_(other.free_) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, Free::kEmpty);
      free_ = other.free_;
    }
    return *this;
  }
  ~UniqueHandle() { Reset(); }

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Free::kEmpty; }

  // Frees the handle held, then holds none.
  void Reset() noexcept {
    if (handle_ != Free::kEmpty) free_(handle_);
    handle_ = Free::kEmpty;
  }
  // The out argument of the call that makes a handle, after freeing the one held. The calls
  // write it only on success, so a failed one leaves the owner empty.
  Handle* Receive() noexcept {
    Reset();
    return &handle_;
  }

 private:
  Handle handle_ = Free::kEmpty;
  [[no_unique_address]] Free free_{};
};

struct FreeContext {
  static constexpr KrContextHandle kEmpty = 0;
  void operator()(KrContextHandle handle) const noexcept { KrDSFreeContext(handle); }
};

struct FreeBuffer {
  static constexpr KrBufferHandle kEmpty = 0;
  void operator()(KrBufferHandle handle) const noexcept { KrDSFreeBuffer(handle); }
};

struct FreeFilter {
  static constexpr KrFilterHandle kEmpty = 0;
  void operator()(KrFilterHandle handle) const noexcept { KrDSFreeFilter(handle, 0); }
};

// An ordered walk is destroyed through the entry point given, by default the client's own: a
// host that looks the walks' entry points up at run time passes the one it found.
struct DestroyIterator {
  static constexpr KrIteratorHandle kEmpty = 0;
  decltype(&KrDSItrDestroy) destroy = &KrDSItrDestroy;
  void operator()(KrIteratorHandle handle) const noexcept { destroy(handle); }
};

using Context = UniqueHandle<KrContextHandle, FreeContext>;        // KrDSCreateContext
using Buffer = UniqueHandle<KrBufferHandle, FreeBuffer>;           // KrDSAllocBuffer
using Filter = UniqueHandle<KrFilterHandle, FreeFilter>;           // KrDSAllocFilter
using Iterator = UniqueHandle<KrIteratorHandle, DestroyIterator>;  // KrDSItrCreate*

// A context on one tree with names counted from "[Root]", as a tool opens one for a command.
class TreeContext {
 public:
  // Opens the context; false with a one-line reason.
  bool Open(const std::string& tree, std::string* why) {
    KrResult r = KrDSCreateContext(context_.Receive());
    if (r != KR_OK) {
      *why = std::string("cannot create a client context: ") + KrResultText(r);
      return false;
    }
    if ((r = KrDSSetContextValue(handle(), KR_CTX_TREE, tree.c_str())) != KR_OK ||
        (r = KrDSSetContextValue(handle(), KR_CTX_NAME_CONTEXT, "[Root]")) != KR_OK) {
      *why = "cannot open tree " + tree + ": " + Detail(r);
      return false;
    }
    return true;
  }

  KrContextHandle handle() const noexcept { return context_.get(); }

  // The reason of the last failure on the context, or the text of code when it kept none.
  std::string Detail(KrResult code) const {
    char text[512] = "";
    if (context_) KrDSGetErrorDetail(context_.get(), text, sizeof text);
    return text[0] ? std::string(text) : std::string(KrResultText(code));
  }

 private:
  Context context_;
};

// An iteration of a listing, read or search (kind: KR_ITER_*) on one context, abandoned with
// KrDSCloseIteration when its owner goes before the client has handed out the last part. The
// context must outlive it.
class Iteration {
 public:
  Iteration(KrContextHandle context, std::uint32_t kind) noexcept
      : context_(context), kind_(kind) {}
  Iteration(const Iteration&) = delete;
  Iteration& operator=(const Iteration&) = delete;
  ~Iteration() {
    if (handle_ != -1) KrDSCloseIteration(context_, handle_, kind_);
  }

  // The in/out iteration argument of the calls.
  std::int32_t* handle() noexcept { return &handle_; }
  bool done() const noexcept { return handle_ == -1; }

 private:
  KrContextHandle context_;
  std::uint32_t kind_;
  std::int32_t handle_ = -1;
};

}  // namespace kr

#endif /* __cplusplus */

#endif /* KR_HANDLES_H */
