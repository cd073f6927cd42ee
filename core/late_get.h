// LateGet: a property get by member name on any dispatch object, its failure raised as a DispatchError.
//
// The entries reach the layouts and pictures subsystems only through their
// dispatch interfaces, so that those subsystems plug into the cache without
// the entries knowing their classes. A dispatch exception of the callee
// passes on with its code, description and help context; any other failure
// as its bare HRESULT.
// Threading: on the thread that owns target.
#pragma once

#include <string_view>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace riviz {

// target.name or, with an argument, target.name(argument). target must not be null.
Variant LateGet(IDispatch* target, std::string_view name);
Variant LateGet(IDispatch* target, std::string_view name, const Variant& argument);

}  // namespace riviz
