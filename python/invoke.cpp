// Late-bound calls: argument layout, named arguments, and the call with the GIL released.
#include "python/invoke.h"

#include <algorithm>

#include "automation/late_call.h"
#include "automation/object.h"
#include "python/host_error.h"
#include "python/value_conversion.h"

namespace riviz::python {

// For f(1, 2, c=3), args holds 1, 2, 3 with count 2 and kwnames ("c",). The result is values {3,
// 2, 1} and named {dispid of c}.
CallArguments CallArguments::FromVector(IDispatch* target, const std::string& member,
                                        PyObject* const* args, std::size_t count,
                                        PyObject* kwnames) {
  CallArguments out;
  const std::size_t named = kwnames ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
  out.values.reserve(count + named);
  if (named != 0) {
    // The member's name goes first and its parameters after it, as GetIDsOfNames expects, so
    // ids[0] is the member and ids[i + 1] belongs to keyword i.
    std::vector<std::string> names{member};
    for (std::size_t i = 0; i < named; ++i) {
      names.push_back(py::str(PyTuple_GET_ITEM(kwnames, i)).cast<std::string>());
    }
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    HRESULT hr = LateMemberIds(target, names, ids.data());
    if (hr == DISP_E_UNKNOWNNAME) {
      // Starts at 1 to name the first unresolved parameter. If every parameter has an id, the loop
      // falls through and CheckResult raises the HRESULT instead.
      for (std::size_t i = 1; i < ids.size(); ++i) {
        if (ids[i] == DISPID_UNKNOWN) {
          throw py::type_error(member + "() has no parameter named '" + names[i] + "'");
        }
      }
    }
    CheckResult(hr);
    out.named.assign(ids.begin() + 1, ids.end());
    // Keyword values follow the positional ones in args. Pushing them in the order of the names
    // keeps values[i] paired with out.named[i].
    for (std::size_t i = 0; i < named; ++i) out.values.push_back(ToVariant(args[count + i]));
  }
  // The test comes before the decrement takes effect, so a count of 0 runs no step and a count of
  // 3 visits 2, 1, 0 without unsigned wraparound.
  for (std::size_t i = count; i-- > 0;) out.values.push_back(ToVariant(args[i]));
  return out;
}

CallArguments CallArguments::Positional(py::handle args) {
  CallArguments out;
  // Borrowed without a type check: args must already be a tuple.
  py::tuple items = py::reinterpret_borrow<py::tuple>(args);
  for (std::size_t i = items.size(); i-- > 0;) out.values.push_back(ToVariant(items[i]));
  return out;
}

// The new value is the one named argument, so it must sit at values[0], beside DISPID_PROPERTYPUT.
// Indexes {1, 2} with value 9 give values {9, 2, 1}.
CallArguments CallArguments::Put(std::vector<Variant> indexes, Variant value) {
  CallArguments out;
  out.named.push_back(DISPID_PROPERTYPUT);
  out.values.push_back(std::move(value));
  std::reverse(indexes.begin(), indexes.end());
  for (Variant& index : indexes) out.values.push_back(std::move(index));
  return out;
}

Variant Invoke(IDispatch* target, DISPID id, std::uint16_t flags, CallArguments& args) {
  // Another Python thread may drop the last proxy while this one waits without the GIL.
  Ref<IDispatch> keep(target);
  // Variant is laid out as VARIANT, so the owners' storage is the argument array.
  DISPPARAMS params{reinterpret_cast<VARIANT*>(args.values.data()),
                    args.named.empty() ? nullptr : args.named.data(),
                    static_cast<std::uint32_t>(args.values.size()),
                    static_cast<std::uint32_t>(args.named.size())};
  Variant result;
  LateCallFailure failure;
  HRESULT hr;
  {
    // No Python object may be touched in this block. It closes before the result is checked, so
    // the GIL is held again when HostError is thrown.
    py::gil_scoped_release release;
    hr = LateInvoke(target, id, flags, params, &result, &failure);
  }
  if (FAILED(hr)) throw HostError::FromFailure(failure);
  return result;
}

}  // namespace riviz::python
