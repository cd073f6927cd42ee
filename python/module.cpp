// The _riviz extension module: Dispatch, site, describe, the HRESULT constants and the type library's enumerations.
//
// Importing the module registers the object model's classes and types (the
// module's class registry and type library); it does not start the module's
// cache, which the first control makes.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

#include "automation/class_registry.h"
#include "automation/dispatch_table.h"
#include "automation/object.h"
#include "automation/type_library.h"
#include "control/riviz_module.h"
#include "python/dispatch_proxy.h"
#include "python/enum_iterator.h"
#include "python/event_connection.h"
#include "python/host_error.h"
#include "python/host_site.h"
#include "python/stored_properties.h"
#include "python/value_conversion.h"
#include "python/value_probe.h"

namespace riviz::python {
namespace {

// Creates the object without the GIL, then raises any failure as a Python exception once the GIL
// is held again. The proxy has to exist before the site, because AttachSite hands the new HostSite
// over to the proxy, and SiteOf later reads it back from there.
py::object Dispatch(const std::string& prog_id, bool user_mode) {
  Ref<IDispatch> object;
  EXCEPINFO excep{};
  HRESULT hr;
  {
    // Nothing in this block may touch a Python object. hr and excep are declared outside it so
    // that they outlive the release and can be checked with the GIL held.
    py::gil_scoped_release release;
    hr = CreateObject(prog_id, object.Receive(), &excep);
  }
  CheckResult(hr, &excep);
  // A success code without an object is reported as E_POINTER, so WrapDispatch never sees a null
  // pointer from here.
  if (!object) throw HostError::FromResult(E_POINTER, nullptr);
  py::object proxy = WrapDispatch(object);
  ProxyOf(proxy).AttachSite(std::make_unique<HostSite>(user_mode));
  return proxy;
}

// Returns a reference into the site that the proxy holds, not a copy. A proxy that was obtained
// some other way, for instance as a property value, has no site attached here and gives a
// TypeError.
HostSite& SiteOf(py::handle ctrl) {
  DispatchProxy& proxy = ProxyOf(ctrl);
  if (!proxy.site())
    throw py::type_error(proxy.Repr() + " is not a control made by riviz.Dispatch");
  return *proxy.site();
}

std::string KindName(MemberKind kind) {
  switch (kind) {
    case MemberKind::kMethod: return "method";
    case MemberKind::kGet: return "get";
    case MemberKind::kPut: return "put";
  }
  return "";
}

// Lists functions, not folded members, so a property with a get and a put appears twice under the
// same dispid, once as "get" and once as "put". An object without type information gives an empty
// list rather than an error.
py::list Describe(py::handle obj) {
  py::list out;
  const MemberTable* table = ProxyOf(obj).members();
  if (!table) return out;
  for (const FunctionInfo& f : table->functions()) {
    py::list params;
    for (const FunctionInfo::Param& p : f.params)
      params.append(py::make_tuple(p.name, p.type, p.optional));
    // The tuple's order is what Python callers unpack: name, dispid, kind, type, parameters,
    // hidden. The last is true when either the hidden or the restricted bit is set.
    out.append(py::make_tuple(f.name, f.id, KindName(f.kind), f.type, py::tuple(params),
                              (f.flags & (kMemberHidden | kMemberRestricted)) != 0));
  }
  return out;
}

// Builds {enumeration name: {value name: number}} afresh on each call, so a caller may change the
// result without affecting the type library.
py::dict Enumerations() {
  py::dict out;
  for (const EnumInfo& e : TypeLibrary::Module().enums()) {
    py::dict values;
    for (const EnumValue& v : e.values) values[py::str(v.name)] = v.value;
    out[py::str(e.name)] = values;
  }
  return out;
}

}  // namespace
}  // namespace riviz::python

PYBIND11_MODULE(_riviz, m) {
  using namespace riviz;
  using namespace riviz::python;
  m.doc() = "The automation bridge behind the riviz package.";
  RegisterModuleClasses();
  RegisterDispatchError(m);
  // Must run before any value crosses the bridge: it sets the Null, Missing and Decimal objects
  // that ToVariant and FromVariant compare with or return.
  InitValueConversion(m);
  BindDispatchProxy(m);
  BindEnumIterator(m);
  BindEvents(m);
  BindStoredProperties(m);

  py::class_<HostSite>(m, "Site", "The host site of a control made by riviz.Dispatch.")
      .def_property_readonly("user_mode", &HostSite::user_mode)
      .def_property_readonly(
          "changed", [](const HostSite& s) { return s.changed(); },
          "The dispids of bound-property notifications, in order.")
      .def_property_readonly("modified", &HostSite::modified,
                             "The control has reported its stored state modified since the "
                             "host last saved or loaded it.");

  m.def("Dispatch", &Dispatch, py::arg("progid"), py::arg("user_mode") = true,
        "Creates an object by ProgID; a control is sited with this ambient user mode.");
  // The reference policy leaves the HostSite owned by the proxy, so Python never deletes it.
  // keep_alive<0, 1> ties ctrl to the returned Site; without it the Site would dangle once the
  // last reference to the proxy went.
  m.def("site", &SiteOf, py::arg("ctrl"), py::return_value_policy::reference,
        py::keep_alive<0, 1>(), "The host site of a control made by riviz.Dispatch.");
  m.def("_describe", &Describe, py::arg("obj"));
  m.def("_enumerations", &Enumerations);
  m.def("_live_objects", &LiveObjectCount, "Automation objects alive in the process (for tests).");
  m.def("_release_cache", &ReleaseModuleCache,
        "Drops the collections the module's cache keeps (for tests that count live objects).");
  m.def(
      "_value_probe", [] { return WrapDispatch(ValueProbe::Create()); },
      "A test object that shows what crosses the bridge.");

// Turns each entry of RIVIZ_HRESULTS into a module attribute of the same name. The cast makes
// failure codes negative ints: 0x80004003 becomes -2147467261.
#define RIVIZ_EXPORT_HRESULT(name, value, text) m.attr(#name) = static_cast<std::int32_t>(name);
  RIVIZ_HRESULTS(RIVIZ_EXPORT_HRESULT)
#undef RIVIZ_EXPORT_HRESULT
}
