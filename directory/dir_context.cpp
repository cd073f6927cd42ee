// Opening, flagging and freeing client contexts.
#include "directory/dir_context.h"

#include "directory/dir_error.h"

namespace riviz {

void DirContext::Open() {
  Close();
  CheckDir(KrDSCreateContext(context_.Receive()));
  std::uint32_t flags = 0;
  CheckDir(KrDSGetContextValue(handle(), KR_CTX_FLAGS, &flags));
  SetFlags(flags | kOpenFlags);
  name_ = kRootDn;
}

void DirContext::Open(const FullName& name) {
  Open();
  name_ = name.Dn();
  CheckDir(KrDSSetContextValue(handle(), KR_CTX_TREE, name.Tree().c_str()));
  CheckDir(KrDSSetContextValue(handle(), KR_CTX_NAME_CONTEXT, std::string(kRootDn).c_str()));
}

void DirContext::StopFollowingAliases() { SetFlags(flags_ & ~KR_CTX_FLAG_DEREF_ALIASES); }

void DirContext::FollowAliases() { SetFlags(flags_ | KR_CTX_FLAG_DEREF_ALIASES); }

void DirContext::SetFlags(std::uint32_t flags) {
  CheckDir(KrDSSetContextValue(handle(), KR_CTX_FLAGS, &flags));
  flags_ = flags;
}

void DirContext::Close() noexcept {
  context_.Reset();
  flags_ = 0;
  name_.clear();
}

}  // namespace riviz
