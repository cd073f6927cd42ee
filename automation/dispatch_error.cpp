// DispatchError and the one place that turns exceptions into boundary results.
#include "automation/dispatch_error.h"

#include <new>
#include <utility>

namespace riviz {

// Carries a failure as an exception and turns it into an HRESULT at the boundary. CallGuarded
// catches what a handler throws and hands over to CurrentExceptionToResult, which rethrows it to
// learn its type and lets ToResult fill the EXCEPINFO for a DispatchError. Bare errors skip the
// EXCEPINFO and return their own code.
DispatchError::DispatchError(SCODE code, std::string description, std::int32_t help_context)
    : code_(code), description_(std::move(description)), help_context_(help_context) {}

DispatchError DispatchError::Bare(HRESULT hr) {
  DispatchError e(hr, std::string(HResultDescription(hr)));
  e.bare_ = true;
  return e;
}

HRESULT DispatchError::ToResult(std::string_view source, EXCEPINFO* excep) const {
  if (bare_) return code_;
  if (excep) {
    *excep = EXCEPINFO{};
    excep->scode = code_;
    // A context of -1 becomes 0xFFFFFFFF.
    excep->dwHelpContext = static_cast<std::uint32_t>(help_context_);
    excep->bstrSource = SysAllocStringView(source);
    excep->bstrDescription = SysAllocStringView(description_);
    // Without its texts the record would look like a different error.
    if ((!source.empty() && !excep->bstrSource) ||
        (!description_.empty() && !excep->bstrDescription)) {
      ClearExcepInfo(excep);
      return E_OUTOFMEMORY;
    }
  }
  return DISP_E_EXCEPTION;
}

void ThrowHResult(HRESULT hr) { throw DispatchError::Bare(hr); }

HRESULT CurrentExceptionToResult(std::string_view source, EXCEPINFO* excep) noexcept {
  try {
    // Needs an exception in flight; without one, this ends the program. The two specific types are
    // caught before std::exception, their base, which would otherwise take them.
    throw;
  } catch (const DispatchError& e) {
    return e.ToResult(source, excep);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    // Building the wrapper can itself run out of memory, and nothing may leave a noexcept
    // function.
    try {
      return DispatchError(E_FAIL, e.what()).ToResult(source, excep);
    } catch (...) {
      return E_FAIL;
    }
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace riviz
