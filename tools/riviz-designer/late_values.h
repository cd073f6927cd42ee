// The browser's late-bound reads of the control and its objects: a member by name, the result as a value, a failure as its message.
//
// Ownership: results are the caller's. Threading: the thread that owns the target.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "automation/variant.h"

namespace riviz::designer {

// target.name (a property get) or target.name(args...) (a method); nothing,
// with *error set when error is not null, when the call fails.
std::optional<Variant> GetMember(IDispatch* target, std::string_view name,
                                 std::string* error = nullptr);
std::optional<Variant> CallMember(IDispatch* target, std::string_view name,
                                  std::span<const Variant> args, std::string* error = nullptr);
bool PutMember(IDispatch* target, std::string_view name, Variant value,
               std::string* error = nullptr);

// The object a value holds; null for any other value.
Ref<IDispatch> ObjectOf(const std::optional<Variant>& value);
// The elements of a one-dimensional array, or the value alone.
std::vector<Variant> ElementsOf(const Variant& value);
// A value as the text a script prints (arrays joined by ", "); an object by its _Value.
std::string ValueText(const Variant& value);

}  // namespace riviz::designer
