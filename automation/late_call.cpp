// The late-bound call by member name: lookup, argument layout for Invoke, and the failure read out of EXCEPINFO.
#include "automation/late_call.h"

#include <array>
#include <vector>

namespace riviz {
namespace {

// Calls with this many arguments or fewer lay them out without a heap allocation.
constexpr std::size_t kInlineArguments = 8;

}  // namespace

LateCallFailure LateCallFailure::Of(HRESULT hr, EXCEPINFO* excep) {
  LateCallFailure failure;
  failure.hresult = hr;
  // The record only has meaning with DISP_E_EXCEPTION. For another code, such as
  // DISP_E_TYPEMISMATCH, raised stays false and the text fields stay empty even when excep is
  // given.
  if (hr == DISP_E_EXCEPTION && excep) {
    failure.raised = true;
    failure.scode = excep->scode;
    failure.wcode = excep->wCode;
    failure.description = std::string(BstrView(excep->bstrDescription));
    failure.source = std::string(BstrView(excep->bstrSource));
    failure.help_context = excep->dwHelpContext;
  }
  // Runs for every code, and only after the strings above were copied, because clearing ends the
  // record's hold on them.
  if (excep) ClearExcepInfo(excep);
  return failure;
}

HRESULT LateMemberIds(IDispatch* target, std::span<const std::string> names, DISPID* ids) {
  if (!target) return E_POINTER;
  // These pointers borrow from names, so the strings must stay unchanged until GetIDsOfNames
  // returns.
  std::vector<const char*> raw;
  raw.reserve(names.size());
  for (const std::string& n : names) raw.push_back(n.c_str());
  return target->GetIDsOfNames(IID_NULL, raw.data(), static_cast<std::uint32_t>(raw.size()),
                               LOCALE_USER_DEFAULT, ids);
}

HRESULT LateInvoke(IDispatch* target, DISPID id, std::uint16_t flags, DISPPARAMS& params,
                   Variant* result, LateCallFailure* failure) {
  EXCEPINFO excep{};
  std::uint32_t arg_err = 0;
  HRESULT hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result->Receive(),
                              &excep, &arg_err);
  // Success codes other than S_OK, such as S_FALSE, take the else branch, so *failure is written
  // only for negative codes.
  if (FAILED(hr)) {
    *failure = LateCallFailure::Of(hr, &excep);
  } else {
    // A callee may have put strings in the record and still succeeded; they are released here.
    ClearExcepInfo(&excep);
  }
  return hr;
}

HRESULT LateCall(IDispatch* target, std::string_view name, std::uint16_t flags,
                 std::span<const Variant> args, Variant* result, LateCallFailure* failure) {
  if (!target) {
    *failure = LateCallFailure::Of(E_POINTER, nullptr);
    return E_POINTER;
  }
  // A string_view need not end in a null character, and GetIDsOfNames takes C strings, hence the
  // copy.
  const std::string member(name);
  const char* names[] = {member.c_str()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    *failure = LateCallFailure::Of(hr, nullptr);
    return hr;
  }
  // Invoke takes the arguments last to first; shallow copies, the Variants keep owning them.
  std::array<VARIANT, kInlineArguments> inline_raw;
  std::vector<VARIANT> heap_raw;
  VARIANT* raw = inline_raw.data();
  if (args.size() > kInlineArguments) {
    heap_raw.resize(args.size());
    raw = heap_raw.data();
  }
  // For args {a, b, c} this gives raw[0] = c, raw[1] = b, raw[2] = a.
  for (std::size_t i = 0; i < args.size(); ++i) raw[i] = args[args.size() - 1 - i].get();
  DISPID put = DISPID_PROPERTYPUT;
  // A property put must name its value with DISPID_PROPERTYPUT. Named arguments come first in the
  // array, and the reversal has already moved the value, last in script order, to raw[0].
  const bool is_put = (flags & DISPATCH_PROPERTYPUT) != 0;
  DISPPARAMS params{args.empty() ? nullptr : raw, is_put ? &put : nullptr,
                    static_cast<std::uint32_t>(args.size()), is_put ? 1u : 0u};
  return LateInvoke(target, id, flags, params, result, failure);
}

}  // namespace riviz
