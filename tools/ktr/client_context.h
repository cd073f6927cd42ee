// ClientContext: owns one directory client context on a tree, with names counted from "[Root]".
//
// Belongs to the thread that opened it, as the context does; frees the context when it goes.
#pragma once

#include <string>

#include "dircli/include/kr_dircli.h"
#include "dircli/include/kr_handles.h"

namespace ktr {

class ClientContext {
 public:
  ClientContext() = default;
  ClientContext(const ClientContext&) = delete;
  ClientContext& operator=(const ClientContext&) = delete;

  // Opens a context on tree; false with a one-line reason.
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

  KrContextHandle handle() const { return context_.get(); }

  // The reason of the last failure on this context, or the text of the code.
  std::string Detail(KrResult code) const {
    char text[512] = "";
    if (context_) KrDSGetErrorDetail(context_.get(), text, sizeof text);
    return text[0] ? std::string(text) : std::string(KrResultText(code));
  }

 private:
  kr::Context context_;
};

}  // namespace ktr
