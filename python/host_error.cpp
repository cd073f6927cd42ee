// HostError: reading a failed call's result and EXCEPINFO, and riviz.DispatchError with its translator.
#include "python/host_error.h"

#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

namespace riviz::python {
namespace {

// riviz.DispatchError; created once at import and kept for the life of the process.
PyObject* g_dispatch_error = nullptr;

// Any other context keeps its 32 bits through the cast: 1000 stays 1000, while 0xFFFFFFFE becomes
// -2, so a negative value other than -1 is still a real context.
std::int32_t HelpContextOf(std::uint32_t context) {
  return context == 0 || context == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(context);
}

// Message numbers are small positive codes; anything else is an HRESULT.
std::string CodeText(std::int32_t code) {
  // 601 gives "601". A failing HRESULT has its top bit set, so it is negative here and takes the
  // hex path below, as does 0.
  if (code > 0 && code < 0x10000) return std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  std::string_view name = HResultName(code);
  return name.empty() ? std::string(hex) : std::string(name) + " " + hex;
}

}  // namespace

HostError::HostError(HRESULT hresult, std::int32_t code, std::string description,
                     std::int32_t help_context, std::string source)
    : hresult_(hresult),
      code_(code),
      description_(std::move(description)),
      help_context_(help_context),
      source_(std::move(source)) {
  // Built from the members, since the description parameter has been moved from by now. An empty
  // description is replaced in the message only; description_ itself stays empty.
  message_ = (description_.empty() ? std::string(HResultDescription(code_)) : description_) + " (" +
             CodeText(code_) + ")";
}

HostError HostError::FromResult(HRESULT hr, EXCEPINFO* excep) {
  return FromFailure(LateCallFailure::Of(hr, excep));
}

HostError HostError::FromFailure(const LateCallFailure& failure) {
  const HRESULT hr = failure.hresult;
  if (failure.raised) {
    // The scode wins; wcode counts only when scode is 0.
    std::int32_t code = failure.scode != 0 ? failure.scode : failure.wcode;
    return HostError(hr, code, failure.description, HelpContextOf(failure.help_context),
                     failure.source);
  }
  // Nothing was raised by the object, so the HRESULT doubles as the code, and help_context and
  // source keep their defaults of -1 and empty.
  return HostError(hr, hr, std::string(HResultDescription(hr)));
}

void CheckResult(HRESULT hr, EXCEPINFO* excep) {
  // Success codes other than S_OK, such as S_FALSE, pass through without a throw, so a caller that
  // cares about them must look at hr itself.
  if (FAILED(hr)) throw HostError::FromResult(hr, excep);
  if (excep) ClearExcepInfo(excep);
}

void SetPythonError(const HostError& e) {
  try {
    // Calling the type with what() makes str(error) the full message. The attributes are set one
    // by one on that instance; code is signed, so 0x8002000B reads as -2147352565 in Python.
    py::object error = py::reinterpret_borrow<py::object>(g_dispatch_error)(e.what());
    error.attr("code") = e.code();
    error.attr("description") = e.description();
    error.attr("help_context") = e.help_context();
    error.attr("hresult") = e.hresult();
    error.attr("source") = e.source();
    PyErr_SetObject(g_dispatch_error, error.ptr());
  } catch (py::error_already_set& failed) {
    // Making the exception failed (out of memory): that error is raised instead.
    failed.restore();
  }
}

void SetPythonErrorFromCurrent() noexcept {
  try {
    // Rethrows the exception being handled so that the handlers below can sort it by type; with
    // none in flight this would end the process. The specific types must stay ahead of
    // std::exception, their base, or they would all turn into RuntimeError.
    throw;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const HostError& e) {
    SetPythonError(e);
  } catch (const py::builtin_exception& e) {
    // Covers pybind11's own type_error, value_error and the like, each of which sets its matching
    // Python exception.
    e.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
}

// Must run before a HostError can reach Python, because SetPythonError calls the type held in
// g_dispatch_error.
void RegisterDispatchError(py::module_& m) {
  g_dispatch_error = PyErr_NewExceptionWithDoc(
      "riviz.DispatchError",
      "A failed automation call.\n\n"
      "code: the message number (601, ...) or the HRESULT of the error\n"
      "description: the error's text\n"
      "help_context: the help context, -1 for none\n"
      "hresult: DISP_E_EXCEPTION for a dispatch exception, else the error's HRESULT\n"
      "source: the class that raised a dispatch exception, else empty",
      PyExc_Exception, nullptr);
  if (!g_dispatch_error) throw py::error_already_set();
  // The module attribute takes a reference of its own; the global keeps the one from creation, so
  // deleting the attribute in Python leaves the type alive.
  m.attr("DispatchError") = py::reinterpret_borrow<py::object>(g_dispatch_error);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // An exception other than HostError escapes this lambda, which is how pybind11 knows to try
      // the next translator.
      if (p) std::rethrow_exception(p);
    } catch (const HostError& e) {
      SetPythonError(e);
    }
  });
}

}  // namespace riviz::python
