// Property gets by name with the callee's errors raised again on this side.
#include "entries/late_call.h"

#include <string>

#include "automation/dispatch_error.h"

namespace riviz {
namespace {

Variant Get(IDispatch* target, std::string_view name, VARIANT* args, std::uint32_t count) {
  std::string member(name);
  const char* names[] = {member.c_str()};
  DISPID id = DISPID_UNKNOWN;
  // The name is resolved again on every call, so a member the target does not have throws here,
  // before anything is invoked.
  CheckHResult(target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  DISPPARAMS params{args, nullptr, count, 0};
  Variant result;
  EXCEPINFO excep{};
  HRESULT hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params,
                              result.ptr(), &excep, nullptr);
  // Only this result says that excep was filled in. The error copies the description first,
  // because ClearExcepInfo then frees the strings, and it is thrown last so that nothing leaks.
  if (hr == DISP_E_EXCEPTION) {
    DispatchError error(excep.scode, std::string(BstrView(excep.bstrDescription)),
                        static_cast<std::int32_t>(excep.dwHelpContext));
    ClearExcepInfo(&excep);
    throw error;
  }
  CheckHResult(hr);
  return result;
}

}  // namespace

Variant LateGet(IDispatch* target, std::string_view name) { return Get(target, name, nullptr, 0); }

Variant LateGet(IDispatch* target, std::string_view name, const Variant& argument) {
  // This is a bitwise copy that owns nothing: argument keeps the value alive through the call, and
  // arg must not be cleared.
  VARIANT arg = argument.get();  // the callee only reads its arguments
  return Get(target, name, &arg, 1);
}

}  // namespace riviz
