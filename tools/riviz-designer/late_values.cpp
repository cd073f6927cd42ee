// Late-bound member reads and the text of their values.
#include "tools/riviz-designer/late_values.h"

#include "automation/late_call.h"
#include "automation/safe_array.h"

namespace riviz::designer {
namespace {

// Reads, calls and sets go through one helper that makes the late call and turns its outcome into
// an optional, so an engaged result means success even when the value in it is empty. A failure
// carries the callee's own description, or the member's name with "failed" when there is none. The
// text of a value builds on this, since an object is shown by reading a member of it.
std::optional<Variant> Invoked(IDispatch* target, std::string_view name, std::uint16_t flags,
                               std::span<const Variant> args, std::string* error) {
  Variant result;
  LateCallFailure failure;
  if (FAILED(LateCall(target, name, flags, args, &result, &failure))) {
    if (error) {
      *error = failure.description.empty() ? std::string(name) + " failed" : failure.description;
    }
    return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<Variant> GetMember(IDispatch* target, std::string_view name, std::string* error) {
  return Invoked(target, name, DISPATCH_PROPERTYGET, {}, error);
}

std::optional<Variant> CallMember(IDispatch* target, std::string_view name,
                                  std::span<const Variant> args, std::string* error) {
  // Both flags are passed so that a property taking arguments can be reached as well as a method.
  return Invoked(target, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, error);
}

bool PutMember(IDispatch* target, std::string_view name, Variant value, std::string* error) {
  const Variant args[] = {std::move(value)};
  return Invoked(target, name, DISPATCH_PROPERTYPUT, args, error).has_value();
}

Ref<IDispatch> ObjectOf(const std::optional<Variant>& value) {
  if (!value || value->vt() != VT_DISPATCH) return nullptr;
  return Ref<IDispatch>(value->get().pdispVal);
}

std::vector<Variant> ElementsOf(const Variant& value) {
  std::vector<Variant> elements;
  if (value.vt() != (VT_ARRAY | VT_VARIANT) || SafeArrayGetDim(value.get().parray) != 1) {
    elements.push_back(value.Copy());
    return elements;
  }
  SAFEARRAY* array = value.get().parray;
  // Bounds are inclusive and need not start at 0: 1 to 3 gives three elements, and an empty array,
  // whose upper bound is one below its lower, gives none.
  std::int32_t lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    return elements;
  }
  for (std::int32_t i = lower; i <= upper; ++i) {
    Variant element;
    // An element that cannot be read is skipped, so positions in the result may not match the
    // array's.
    if (SUCCEEDED(SafeArrayGetElement(array, &i, element.ptr()))) {
      elements.push_back(std::move(element));
    }
  }
  return elements;
}

std::string ValueText(const Variant& value) {
  switch (value.vt()) {
    case VT_EMPTY:
    case VT_NULL: return "";
    case VT_BSTR: return std::string(value.bstr_view());
    case VT_BOOL: return value.get().boolVal != VARIANT_FALSE ? "True" : "False";
    case VT_DISPATCH: {
      if (!value.get().pdispVal) return "";
      // No error pointer is passed, so a failed read shows as empty text.
      const std::optional<Variant> text = GetMember(value.get().pdispVal, "_Value");
      return text ? ValueText(*text) : std::string();
    }
    case VT_ARRAY | VT_UI1: {
      std::int32_t upper = -1;
      SafeArrayGetUBound(value.get().parray, 1, &upper);
      // Bounds 0 to 15 give "(16 bytes)"; if the bound cannot be read, upper stays -1 and gives
      // "(0 bytes)".
      return "(" + std::to_string(upper + 1) + " bytes)";
    }
    default: break;
  }
  if (value.vt() & VT_ARRAY) {
    std::string joined;
    for (const Variant& element : ElementsOf(value)) {
      if (!joined.empty()) joined += ", ";
      joined += ValueText(element);
    }
    return joined;
  }
  Variant text;
  if (FAILED(VariantChangeType(text.ptr(), &value.get(), 0, VT_BSTR))) return "";
  return std::string(text.bstr_view());
}

}  // namespace riviz::designer
