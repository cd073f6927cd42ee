// riviz.save_properties and riviz.load_properties: a control's stored properties as a Python dict.
//
// save_properties(ctrl) runs the control's property exchange into a bag and
// returns {"version": <exchange version>, "<name>": <value>, ...};
// load_properties(ctrl, d) fills a bag from such a dict ("version" required,
// other values str, int, bool, float, None or riviz.Null) and lets the
// control load it. Both go through the control's IStoredProperties, and both
// mark the host site clean: the host's copy and the control agree afterwards.
//
// Threading: the control's thread (others get RPC_E_WRONG_THREAD).
#pragma once

#include <pybind11/pybind11.h>

namespace riviz::python {

namespace py = pybind11;

void BindStoredProperties(py::module_& m);

}  // namespace riviz::python
