// Stored properties to and from a dict, through the control's own property exchange.
#include "python/stored_properties.h"

#include <string>

#include "automation/object.h"
#include "platform/property_bag.h"
#include "platform/property_exchange.h"
#include "python/dispatch_proxy.h"
#include "python/host_error.h"
#include "python/value_conversion.h"

namespace riviz::python {
namespace {

using ExchangeCall = HRESULT (IStoredProperties::*)(PropertyBag&, EXCEPINFO*);

// The stored properties of the control behind a proxy; TypeError for any other object.
Ref<IStoredProperties> StoredPropertiesOf(py::handle proxy) {
  // The returned Ref holds its own reference, which keeps the control alive while Exchange runs
  // without the GIL and other Python threads may drop the proxy.
  DispatchProxy& p = ProxyOf(proxy);
  Ref<IStoredProperties> control = QueryRef<IStoredProperties>(p.dispatch());
  if (!control) throw py::type_error(p.Repr() + " is not a RiViz control");
  return control;
}

// Runs the exchange without the GIL; the control's errors come back as HostError.
void Exchange(IStoredProperties& control, ExchangeCall call, PropertyBag& bag) {
  HRESULT hr;
  EXCEPINFO excep{};
  {
    py::gil_scoped_release release;
    // Saving and loading differ only in the member pointer passed as call, so both share the same
    // GIL and error handling.
    hr = (control.*call)(bag, &excep);
  }
  CheckResult(hr, &excep);
}

// A proxy without a site is left alone, so controls that were not made by riviz.Dispatch can still
// be saved and loaded.
void MarkClean(py::handle proxy) {
  if (HostSite* site = ProxyOf(proxy).site()) site->MarkClean();
}

py::dict SaveProperties(py::handle proxy) {
  Ref<IStoredProperties> control = StoredPropertiesOf(proxy);
  PropertyBag bag;
  Exchange(*control, &IStoredProperties::SaveProperties, bag);
  // Reached only when the exchange succeeded; after a failure the site keeps its modified state.
  MarkClean(proxy);
  py::dict out;
  out["version"] = bag.version();
  for (const std::string& name : bag.Names())
    out[py::str(name)] = FromVariant(bag.Find(name)->get());
  return out;
}

// Fills the whole bag before the control sees any of it, so a missing version, a bad name or an
// unsupported value raises while the control is still unchanged.
void LoadProperties(py::handle proxy, py::dict properties) {
  Ref<IStoredProperties> control = StoredPropertiesOf(proxy);
  if (!properties.contains("version")) throw py::key_error("stored properties need a 'version'");
  PropertyBag bag;
  for (auto [key, value] : properties) {
    // Checked explicitly because the cast to std::string below would also accept a bytes key.
    if (!PyUnicode_Check(key.ptr())) throw py::type_error("stored property names are texts");
    std::string name = key.cast<std::string>();
    if (name == "version") {
      // The version bypasses ToVariant and is read as an unsigned 32-bit number, so it is not held
      // to the signed range of VT_I4. A negative number fails the cast.
      bag.set_version(value.cast<std::uint32_t>());
      continue;
    }
    Variant stored = ToVariant(value);
    // Set refuses a value by returning false. The message names the Python type, taken from value,
    // since stored has been handed over by then.
    if (!bag.Set(name, std::move(stored))) {
      throw py::type_error("stored property '" + name + "' cannot hold a " +
                           std::string(Py_TYPE(value.ptr())->tp_name));
    }
  }
  Exchange(*control, &IStoredProperties::LoadProperties, bag);
  MarkClean(proxy);
}

}  // namespace

void BindStoredProperties(py::module_& m) {
  m.def("save_properties", &SaveProperties, py::arg("ctrl"),
        "The control's stored properties: {'version': 0x20000, 'FullName': ..., 'Filters': ...}.");
  m.def("load_properties", &LoadProperties, py::arg("ctrl"), py::arg("properties"),
        "Loads stored properties saved by save_properties (or written the same way).");
}

}  // namespace riviz::python
