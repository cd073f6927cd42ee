// Late-bound calls by member name over IDispatch, and the reading of their results.
#include "tools/riviz/late_call.h"

#include <cstdio>
#include <utility>

#include "automation/late_call.h"

namespace riviz::cli {
namespace {

// Funnels late-bound calls through Invoke and turns each failure into a thrown CallError, so
// callers handle results only. A failure raised by the object keeps its own code and description,
// while a plain HRESULT gets its standard text. The readers ObjectOf, TextOf, IntegerOf and
// BooleanOf convert the returned Variant and throw the same way when its type does not fit.
[[noreturn]] void Throw(LateCallFailure failure) {
  if (failure.raised) throw CallError(failure.scode, std::move(failure.description));
  ThrowCallError(failure.hresult);
}

Variant Invoke(IDispatch* target, std::string_view name, std::uint16_t flags,
               const std::vector<Variant>& args) {
  Variant result;
  LateCallFailure failure;
  if (FAILED(LateCall(target, name, flags, args, &result, &failure))) Throw(std::move(failure));
  return result;
}

}  // namespace

std::string CallError::Text() const {
  // Message numbers are small and read best in decimal; HRESULTs are written
  // as the platform writes them.
  if (code_ >= 0 && code_ < 0x10000) return std::to_string(code_) + " " + description_;
  // HRESULT failures are negative as signed numbers, so they fail the test above; the cast prints
  // their bit pattern. Ten characters and the terminator fit.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code_));
  return std::string(hex) + " " + description_;
}

void ThrowCallError(HRESULT hr) { throw CallError(hr, std::string(HResultDescription(hr))); }

void CheckCall(HRESULT hr, EXCEPINFO* excep) {
  // Built before hr is tested, so that excep is cleared on success as well.
  LateCallFailure failure = LateCallFailure::Of(hr, excep);
  if (FAILED(hr)) Throw(std::move(failure));
}

Variant Call(IDispatch* target, std::string_view name, std::vector<Variant> args) {
  return Invoke(target, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

Variant CallKeeping(IDispatch* target, std::string_view name, std::vector<Variant>& args) {
  return Invoke(target, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

Variant Get(IDispatch* target, std::string_view name) {
  std::vector<Variant> none;
  return Invoke(target, name, DISPATCH_PROPERTYGET, none);
}

void Put(IDispatch* target, std::string_view name, Variant value) {
  std::vector<Variant> args;
  // Moved in, since a braced list would copy the value.
  args.push_back(std::move(value));
  static_cast<void>(Invoke(target, name, DISPATCH_PROPERTYPUT, args));
}

Ref<IDispatch> ObjectOf(Variant value) {
  if (value.vt() == VT_EMPTY) return nullptr;
  // A null VT_DISPATCH passes this test and gives a null reference, as VT_EMPTY does.
  if (value.vt() != VT_DISPATCH) ThrowCallError(DISP_E_TYPEMISMATCH);
  return Ref<IDispatch>(value.get().pdispVal);
}

std::string TextOf(const Variant& value) {
  Variant text;
  // VARIANT_ALPHABOOL makes a Boolean read "True" or "False" instead of "-1" or "0".
  HRESULT hr = value.ChangeType(VT_BSTR, &text, VARIANT_ALPHABOOL);
  if (FAILED(hr)) ThrowCallError(hr);
  return std::string(text.bstr_view());
}

std::int32_t IntegerOf(const Variant& value) {
  Variant number;
  HRESULT hr = value.ChangeType(VT_I4, &number);
  // A number outside 32 bits, such as 3000000000, fails the conversion and is thrown, not cut off.
  if (FAILED(hr)) ThrowCallError(hr);
  return number.get().lVal;
}

bool BooleanOf(const Variant& value) {
  Variant flag;
  HRESULT hr = value.ChangeType(VT_BOOL, &flag);
  if (FAILED(hr)) ThrowCallError(hr);
  // Automation's true is -1, so the test is against false and not against 1.
  return flag.get().boolVal != VARIANT_FALSE;
}

}  // namespace riviz::cli
