// DirContext: the owner of one short-lived client context, opened for a tree or for no tree.
//
// A context lives in the scope that opened it and is freed when the scope
// ends, also when a DispatchError passes out of it; it is never kept in an
// object across automation calls. Open() makes a context for work without a
// tree; Open(name) one for the tree of a full name, with names counted from
// the tree's root. Both set the flag bits 1 (follow aliases) and 4. Every
// failing call raises through RaiseDirError with help context -1.
// Threading: a context belongs to the thread that opened it.
#pragma once

#include <cstdint>
#include <string>

#include "dircli/include/kr_dircli.h"
#include "dircli/include/kr_handles.h"
#include "directory/full_name.h"

namespace riviz {

class DirContext {
 public:
  // Flags set on every context when it opens.
  static constexpr std::uint32_t kOpenFlags = KR_CTX_FLAG_DEREF_ALIASES | 4u;

  DirContext() = default;
  // A context for the tree of name (Open(name)).
  explicit DirContext(const FullName& name) { Open(name); }
  DirContext(const DirContext&) = delete;
  DirContext& operator=(const DirContext&) = delete;
  ~DirContext() { Close(); }

  // Both free a context held before they open the new one.
  void Open();
  void Open(const FullName& name);
  void StopFollowingAliases();
  void FollowAliases();

  KrContextHandle handle() const noexcept { return context_.get(); }
  std::uint32_t flags() const noexcept { return flags_; }
  // The distinguished name the context was opened for; "[Root]" without a tree.
  const std::string& name() const noexcept { return name_; }

 private:
  void Close() noexcept;
  void SetFlags(std::uint32_t flags);

  std::uint32_t flags_ = 0;
  kr::Context context_;
  std::string name_;
};

}  // namespace riviz
