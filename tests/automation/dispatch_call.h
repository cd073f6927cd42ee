// Test helper: calls IDispatch::Invoke with arguments in natural order and keeps what comes back.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace riviz::testing {

struct NamedArg {
  DISPID id;
  Variant value;
};

// What one Invoke gave: the result, the exception record and the argument error.
struct Outcome {
  HRESULT hr = S_OK;
  Variant value;
  EXCEPINFO excep{};
  std::uint32_t arg_err = 0xFFFFFFFF;

  Outcome() = default;
  Outcome(Outcome&& o) noexcept
      : hr(o.hr),
        value(std::move(o.value)),
        excep(std::exchange(o.excep, EXCEPINFO{})),
        arg_err(o.arg_err) {}
  Outcome& operator=(Outcome&&) = delete;
  ~Outcome() { ClearExcepInfo(&excep); }
  std::string_view description() const { return BstrView(excep.bstrDescription); }
  std::string_view source() const { return BstrView(excep.bstrSource); }
};

// positional in the order a script writes them; named go first in rgvarg, as
// hosts send them. The arguments stay the caller's.
inline Outcome Call(IDispatch* target, DISPID id, std::uint16_t flags,
                    std::initializer_list<Variant> positional = {},
                    std::initializer_list<NamedArg> named = {}) {
  std::vector<VARIANT> args;
  std::vector<DISPID> names;
  for (const NamedArg& n : named) {
    args.push_back(n.value.get());
    names.push_back(n.id);
  }
  for (auto it = positional.end(); it != positional.begin();) args.push_back((--it)->get());
  DISPPARAMS params{args.data(), names.data(), static_cast<std::uint32_t>(args.size()),
                    static_cast<std::uint32_t>(names.size())};
  Outcome out;
  out.hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out.value.ptr(),
                          &out.excep, &out.arg_err);
  return out;
}

inline Outcome Get(IDispatch* target, DISPID id, std::initializer_list<Variant> args = {}) {
  return Call(target, id, DISPATCH_PROPERTYGET, args);
}

inline Outcome Put(IDispatch* target, DISPID id, Variant value) {
  std::vector<VARIANT> args{value.get()};
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), &named, 1, 1};
  Outcome out;
  out.hr = target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                          out.value.ptr(), &out.excep, &out.arg_err);
  return out;
}

}  // namespace riviz::testing
