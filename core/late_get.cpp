// Property gets by name with the callee's errors raised again on this side.
#include "core/late_get.h"

#include <span>
#include <utility>

#include "automation/dispatch_error.h"
#include "automation/late_call.h"

namespace riviz {
namespace {

Variant Get(IDispatch* target, std::string_view name, std::span<const Variant> args) {
  Variant result;
  LateCallFailure failure;
  HRESULT hr = LateCall(target, name, DISPATCH_PROPERTYGET, args, &result, &failure);
  if (failure.raised) {
    throw DispatchError(failure.scode, std::move(failure.description),
                        static_cast<std::int32_t>(failure.help_context));
  }
  CheckHResult(hr);
  return result;
}

}  // namespace

Variant LateGet(IDispatch* target, std::string_view name) { return Get(target, name, {}); }

Variant LateGet(IDispatch* target, std::string_view name, const Variant& argument) {
  return Get(target, name, std::span<const Variant>(&argument, 1));
}

}  // namespace riviz
