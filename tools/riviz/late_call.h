// Late-bound calls by member name, the way a script host makes them, with failures raised as CallError.
//
// Every command of riviz reaches the object model through these: the member
// is looked up with GetIDsOfNames and called with Invoke, arguments in script
// order. A dispatch exception of the object arrives as CallError with the
// EXCEPINFO's code (a message number such as 601, or an HRESULT) and its
// description; a bare failing HRESULT as CallError with that code and the
// HRESULT's own text.
//
// Ownership: arguments stay the caller's; results are owned Variants or
// references. Threading: the thread that owns the target (the control's).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "automation/variant.h"

namespace riviz::cli {

class CallError : public std::exception {
 public:
  CallError(SCODE code, std::string description)
      : code_(code), description_(std::move(description)) {}

  SCODE code() const noexcept { return code_; }
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  // "601 Directory entry not found"; an HRESULT is written in hexadecimal,
  // "0x8002000B Invalid index".
  std::string Text() const;

 private:
  SCODE code_;
  std::string description_;
};

// Throws hr (a failure) as CallError with the HRESULT's text.
[[noreturn]] void ThrowCallError(HRESULT hr);
// Throws the failure of a call that returned hr and filled *excep: a dispatch
// exception by its EXCEPINFO's code and description, any other failure as
// ThrowCallError. excep (may be null) is cleared either way.
void CheckCall(HRESULT hr, EXCEPINFO* excep);

// target.name(args...) as a method or an indexed property get (a script's
// "obj.Item(0)" and "obj.Update()" alike).
Variant Call(IDispatch* target, std::string_view name, std::vector<Variant> args = {});
// The same with arguments the caller keeps, to wipe or reuse after the call.
Variant CallKeeping(IDispatch* target, std::string_view name, std::vector<Variant>& args);
// target.name as a property get.
Variant Get(IDispatch* target, std::string_view name);
// target.name = value.
void Put(IDispatch* target, std::string_view name, Variant value);

// The object a call or get returned: null when it gave an empty dispatch
// pointer or VT_EMPTY; a value of another type is DISP_E_TYPEMISMATCH.
Ref<IDispatch> ObjectOf(Variant value);
// A value as text, integer or Boolean by the automation conversion rules.
std::string TextOf(const Variant& value);
std::int32_t IntegerOf(const Variant& value);
bool BooleanOf(const Variant& value);

// Argument lists in script order: Args(Variant("x"), Variant(1)).
template <class... V>
std::vector<Variant> Args(V&&... values) {
  std::vector<Variant> out;
  out.reserve(sizeof...(V));
  (out.push_back(std::forward<V>(values)), ...);
  return out;
}

}  // namespace riviz::cli
