// Late-bound calls from Python: arguments in the order IDispatch::Invoke wants them, the call made without the GIL.
//
// CallArguments holds the converted arguments as rgvarg lays them out: the
// named ones first (in the order of their dispids), then the positional ones
// last to first. Invoke keeps a reference on the target for the call,
// releases the GIL while the object runs (events it raises meanwhile are
// queued, see event_connection.h) and raises a failure as HostError.
//
// Threading: called with the GIL held, on the thread that owns the target
// (any other thread gets RPC_E_WRONG_THREAD from the object).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace riviz::python {

namespace py = pybind11;

struct CallArguments {
  std::vector<Variant> values;  // rgvarg order
  std::vector<DISPID> named;    // dispids of values[0 .. named.size() - 1]

  // A vectorcall's arguments: count positional ones in script order, then one per name
  // of kwnames (a tuple, or null), named after the member's parameters (looked up with
  // GetIDsOfNames on target).
  static CallArguments FromVector(IDispatch* target, const std::string& member,
                                  PyObject* const* args, std::size_t count, PyObject* kwnames);
  // Positional arguments only, in script order.
  static CallArguments Positional(py::handle args);
  // A property put of value, after the index arguments (already converted, script order).
  static CallArguments Put(std::vector<Variant> indexes, Variant value);
};

Variant Invoke(IDispatch* target, DISPID id, std::uint16_t flags, CallArguments& args);

}  // namespace riviz::python
