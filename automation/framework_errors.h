// The framework's standard errors: one table of codes, descriptions and how each leaves Invoke.
//
// Every automation class raises these through ThrowFrameworkError, so they look
// the same from every object. The rule for how they travel:
//   - errors about a property as the framework sees it (it cannot be set, it
//     cannot be read, the value is not valid for it, this object does not
//     allow it to be set) are dispatch exceptions: Invoke returns
//     DISP_E_EXCEPTION and the EXCEPINFO carries the code as scode, the
//     description below, no help context;
//   - errors of the automation runtime itself (out of memory, bad index,
//     type mismatch, overflow) are bare: Invoke returns the HRESULT and fills
//     no EXCEPINFO, so a host sees the platform's own code.
// Thread-safe: constant data.
#pragma once

#include <span>
#include <string_view>

#include "automation/dispatch_error.h"
#include "automation/hresult.h"

namespace riviz {

// The dispatch exception an object raises when a property is set that only a
// host-made object accepts (schema objects read from the directory).
inline constexpr SCODE kSetNotAllowedCode = 61837;

// X(kind, code, travels as exception, description)
#define RIVIZ_FRAMEWORK_ERRORS(X)                                                      \
  X(kSetNotSupported, CTL_E_SETNOTSUPPORTED, true, "This property cannot be set")      \
  X(kGetNotSupported, CTL_E_GETNOTSUPPORTED, true, "This property cannot be read")     \
  X(kInvalidPropertyValue, CTL_E_INVALIDPROPERTYVALUE, true, "Invalid property value") \
  X(kSetNotAllowed, kSetNotAllowedCode, true,                                          \
    "This object does not allow its properties to be changed")                         \
  X(kOutOfMemory, E_OUTOFMEMORY, false, "Out of memory")                               \
  X(kBadIndex, DISP_E_BADINDEX, false, "Invalid index")                                \
  X(kTypeMismatch, DISP_E_TYPEMISMATCH, false, "Type mismatch")                        \
  X(kOverflow, DISP_E_OVERFLOW, false, "Out of present range")

enum class FrameworkError {
#define RIVIZ_FRAMEWORK_ERROR_KIND(kind, code, exception, text) kind,
  RIVIZ_FRAMEWORK_ERRORS(RIVIZ_FRAMEWORK_ERROR_KIND)
#undef RIVIZ_FRAMEWORK_ERROR_KIND
};

struct FrameworkErrorInfo {
  FrameworkError kind;
  std::string_view name;  // "kSetNotSupported", ...
  SCODE code;
  bool exception;  // true: DISP_E_EXCEPTION with EXCEPINFO; false: the bare HRESULT
  std::string_view description;
};

std::span<const FrameworkErrorInfo> FrameworkErrors();
const FrameworkErrorInfo& FrameworkErrorInfoOf(FrameworkError kind);

// The error as it must be thrown.
DispatchError MakeFrameworkError(FrameworkError kind);
[[noreturn]] void ThrowFrameworkError(FrameworkError kind);

}  // namespace riviz
