// The late-bound call: a member looked up by name and invoked on any IDispatch, its failure reported as a value.
//
// Every host (the object model, the riviz command, the Python package) calls
// through here and turns a LateCallFailure into its own error type. A failure
// is either a dispatch exception of the callee (hresult DISP_E_EXCEPTION, the
// EXCEPINFO's fields copied out and its record freed) or a bare failing
// HRESULT (from the lookup, the call, or a null target), with the EXCEPINFO
// fields left empty.
//
// Ownership: arguments stay the caller's (the callee only reads them); the
// result is the caller's Variant. Threading: the thread that owns the target.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace riviz {

struct LateCallFailure {
  HRESULT hresult = S_OK;  // DISP_E_EXCEPTION for a dispatch exception of the callee
  bool raised = false;     // a dispatch exception with its EXCEPINFO: the fields below are set
  SCODE scode = 0;
  std::uint16_t wcode = 0;
  std::string description;
  std::string source;
  std::uint32_t help_context = 0;

  // The failure of a call that returned hr; excep (may be null) is read and cleared.
  static LateCallFailure Of(HRESULT hr, EXCEPINFO* excep);
};

// The dispids of names[0] (a member) and of names[1...] (its parameters). On
// DISP_E_UNKNOWNNAME the names not known keep DISPID_UNKNOWN in ids.
HRESULT LateMemberIds(IDispatch* target, std::span<const std::string> names, DISPID* ids);

// target->Invoke(id) with params as given, into *result (cleared first, so a Variant may be
// used again); on failure fills *failure and returns the HRESULT.
HRESULT LateInvoke(IDispatch* target, DISPID id, std::uint16_t flags, DISPPARAMS& params,
                   Variant* result, LateCallFailure* failure);

// target.name(args...) with args in script order. With DISPATCH_PROPERTYPUT
// in flags the last argument is the value put. On failure fills *failure and
// returns the HRESULT; a null target is E_POINTER.
HRESULT LateCall(IDispatch* target, std::string_view name, std::uint16_t flags,
                 std::span<const Variant> args, Variant* result, LateCallFailure* failure);

}  // namespace riviz
