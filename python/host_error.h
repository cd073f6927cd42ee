// HostError: a failed automation call on its way to Python, where it is raised as riviz.DispatchError.
//
// Every failing HRESULT the bridge meets becomes one HostError; the
// translator registered by RegisterDispatchError turns it into a
// riviz.DispatchError with .code, .description, .help_context, .hresult and
// .source:
//   - DISP_E_EXCEPTION: code is the EXCEPINFO's scode (a message number such
//     as 601, or an HRESULT), description and source its texts;
//   - any other failure: code and hresult are the HRESULT itself, the
//     description its text from the HRESULT list.
// Help contexts 0 and 0xFFFFFFFF both mean none and read as -1.
// Threading: HostError is a value; raising it into Python needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <string>

#include "automation/dispatch.h"
#include "automation/hresult.h"
#include "automation/late_call.h"

namespace riviz::python {

namespace py = pybind11;

class HostError : public std::exception {
 public:
  HostError(HRESULT hresult, std::int32_t code, std::string description,
            std::int32_t help_context = -1, std::string source = {});
  // The error of a failed call; excep (may be null) is read and cleared.
  static HostError FromResult(HRESULT hr, EXCEPINFO* excep);
  // The error of a failed late-bound call (automation/late_call.h).
  static HostError FromFailure(const LateCallFailure& failure);

  HRESULT hresult() const noexcept { return hresult_; }
  std::int32_t code() const noexcept { return code_; }
  const std::string& description() const noexcept { return description_; }
  std::int32_t help_context() const noexcept { return help_context_; }
  const std::string& source() const noexcept { return source_; }
  // "Directory entry not found (601)", "Invalid index (DISP_E_BADINDEX 0x8002000B)".
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  HRESULT hresult_;
  std::int32_t code_;
  std::string description_;
  std::int32_t help_context_;
  std::string source_;
  std::string message_;
};

// Throws the HostError of hr when it is a failure; excep (may be null) is cleared either way.
void CheckResult(HRESULT hr, EXCEPINFO* excep = nullptr);

// Creates riviz.DispatchError in m and registers the translator for HostError.
void RegisterDispatchError(py::module_& m);
// Sets the Python error for e (for code that reports errors without pybind11's dispatcher).
void SetPythonError(const HostError& e);
// Inside a catch block of a raw Python slot: sets the Python error for the exception in
// flight (HostError, pybind11's errors, std::bad_alloc, any other exception).
void SetPythonErrorFromCurrent() noexcept;

}  // namespace riviz::python
