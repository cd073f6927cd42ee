// DispatchError: the one exception of the object model, thrown by dispatch handlers, caught only in Invoke.
//
// A handler reports failure by throwing a DispatchError; nothing else in the
// object model throws, apart from std::bad_alloc. Invoke (and the other
// boundaries that call handlers: enumerators, class factories) catch it and
// turn it into a result:
//   - a dispatch exception, DispatchError(code, description, help_context):
//     DISP_E_EXCEPTION with an EXCEPINFO whose scode is code (a message
//     number or an HRESULT), whose description and help context are these,
//     and whose source is the class name;
//   - a bare error, DispatchError::Bare(hr): the HRESULT itself, no EXCEPINFO.
//     Platform errors travel this way (DISP_E_BADINDEX, DISP_E_TYPEMISMATCH,
//     ...); framework_errors.h says which error goes which way.
// Thread-safe: a value type.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "automation/dispatch.h"
#include "automation/hresult.h"

namespace riviz {

class DispatchError : public std::exception {
 public:
  // A help context of 0 means none; -1 is kept as the client layer passes it.
  DispatchError(SCODE code, std::string description, std::int32_t help_context = 0);
  static DispatchError Bare(HRESULT hr);

  SCODE code() const noexcept { return code_; }
  const std::string& description() const noexcept { return description_; }
  std::int32_t help_context() const noexcept { return help_context_; }
  bool bare() const noexcept { return bare_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // The result a boundary returns for this error: DISP_E_EXCEPTION or the bare
  // HRESULT. For a dispatch exception, fills *excep (when not null) with
  // BSTRs the caller frees; source names the class that raised it.
  HRESULT ToResult(std::string_view source, EXCEPINFO* excep) const;

 private:
  SCODE code_;
  std::string description_;
  std::int32_t help_context_;
  bool bare_ = false;
};

// Throws hr as a bare error.
[[noreturn]] void ThrowHResult(HRESULT hr);
// Throws hr as a bare error when it is a failure; success codes pass.
inline void CheckHResult(HRESULT hr) {
  if (FAILED(hr)) ThrowHResult(hr);
}

// Inside a catch block: the result a boundary returns for the exception in
// flight. A DispatchError goes by ToResult, std::bad_alloc becomes
// E_OUTOFMEMORY, any other exception a dispatch exception with scode E_FAIL
// (a bug, but one that must not cross the boundary).
HRESULT CurrentExceptionToResult(std::string_view source, EXCEPINFO* excep) noexcept;

// Runs fn; S_OK when it returns, else what it threw as CurrentExceptionToResult.
template <class Fn>
HRESULT CallGuarded(std::string_view source, EXCEPINFO* excep, Fn&& fn) noexcept {
  try {
    fn();
    return S_OK;
  } catch (...) {
    return CurrentExceptionToResult(source, excep);
  }
}

}  // namespace riviz
