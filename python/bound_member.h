// BoundMember: riviz.Member, obj.Method as a Python value; calling it invokes the member.
//
// A plain CPython type called through vectorcall: a script's obj.Method(...) makes
// one and calls it at once, so neither step goes through pybind11's instance registry
// or its argument dispatcher. It holds one reference on the object, the member's
// dispatch id, the Invoke flags and the member's name (for keyword arguments and repr).
//
// Threading: made and called with the GIL held; the call itself runs without it
// (python/invoke.h). The reference may be released on any thread.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>

#include "automation/dispatch.h"
#include "automation/object.h"

namespace riviz::python {

namespace py = pybind11;

// Makes the type riviz.Member and adds it to m.
void BindBoundMember(py::module_& m);
// A new riviz.Member for member id of dispatch.
py::object MakeBoundMember(Ref<IDispatch> dispatch, DISPID id, std::uint16_t flags,
                           std::string_view name);

}  // namespace riviz::python
