// DispatchProxy: attribute access, calls, indexing, Count, _NewEnum and the Python type riviz.Object.
#include "python/dispatch_proxy.h"

#include <cstdio>
#include <functional>

#include "automation/enum_variant.h"
#include "platform/control_site.h"
#include "python/bound_member.h"
#include "python/enum_iterator.h"
#include "python/host_error.h"
#include "python/invoke.h"
#include "python/value_conversion.h"

namespace riviz::python {
namespace {

// Lets Python code use an object behind IDispatch as if it were a Python one. An attribute read
// goes through GetAttro to GetAttr, where FindMember turns the name into a DISPID; indexing,
// calling the object and iterating use fixed DISPIDs instead. Python values become Variants in a
// CallArguments, Invoke makes the call, and FromVariant converts the result. BindDispatchProxy has
// to run first: it registers the type and sets g_proxy_type, without which UnwrapDispatch
// recognizes nothing.
constexpr std::uint16_t kCallFlags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// riviz.Object, for the type checks of every argument conversion.
PyTypeObject* g_proxy_type = nullptr;

// Python passes obj[1, 2] as one tuple key, which becomes two arguments; obj[1] gives one. They
// stay in the order written.
std::vector<Variant> IndexArguments(py::handle key) {
  std::vector<Variant> out;
  if (PyTuple_Check(key.ptr())) {
    for (py::handle item : py::reinterpret_borrow<py::tuple>(key)) out.push_back(ToVariant(item));
  } else {
    out.push_back(ToVariant(key));
  }
  return out;
}

// The proxy of a riviz.Object's own slot. An instance of exactly that type holds the proxy
// in pybind11's simple layout, so the slot that runs for every member read takes it from
// there instead of through the general cast; anything else (a subclass) takes the cast.
DispatchProxy* ProxyOfSelf(PyObject* self) {
  auto* inst = reinterpret_cast<py::detail::instance*>(self);
  if (Py_TYPE(self) == g_proxy_type && inst->simple_layout && inst->simple_holder_constructed) {
    return static_cast<DispatchProxy*>(inst->simple_value_holder[0]);
  }
  return py::handle(self).cast<DispatchProxy*>();
}

// The attribute slot of riviz.Object. Members are looked up directly, so a
// member read raises no AttributeError first (as a __getattr__ would behind
// the failed normal lookup); names with two leading underscores are Python's.
PyObject* GetAttro(PyObject* self, PyObject* name) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (!text) return nullptr;
  if (size >= 2 && text[0] == '_' && text[1] == '_') return PyObject_GenericGetAttr(self, name);
  try {
    return ProxyOfSelf(self)
        ->GetAttr(std::string_view(text, static_cast<std::size_t>(size)))
        .release()
        .ptr();
  } catch (...) {
    SetPythonErrorFromCurrent();
    return nullptr;
  }
}

// IDispatch takes its arguments last first, so {1, 2} becomes {2, 1}. The loop tests i before
// lowering it and so ends after index 0 without wrapping.
CallArguments ScriptOrder(std::vector<Variant> values) {
  CallArguments args;
  for (std::size_t i = values.size(); i-- > 0;) args.values.push_back(std::move(values[i]));
  return args;
}

}  // namespace

DispatchProxy::~DispatchProxy() {
  if (!site_) return;
  Ref<ISitedControl> control = QueryRef<ISitedControl>(dispatch_.get());
  if (!control || FAILED(control->SetSite(nullptr))) {
    // The site cannot be taken back from another thread: it stays valid for as
    // long as the control may use it.
    static_cast<void>(site_.release());
  }
}

const MemberTable* DispatchProxy::members() {
  // Asked again while there is none: a call from a wrong thread finds none either.
  if (!members_) members_ = MemberTable::Of(dispatch_.get());
  return members_.get();
}

void DispatchProxy::AttachSite(std::unique_ptr<HostSite> site) {
  Ref<ISitedControl> control = QueryRef<ISitedControl>(dispatch_.get());
  if (!control) return;
  CheckResult(control->SetSite(site.get()));
  site_ = std::move(site);
}

// DISPID_UNKNOWN means there is no such member. With a member table its answer is final and
// GetIDsOfNames is not asked; without one, *info stays null, which tells GetAttr that nothing is
// known about the member.
DISPID DispatchProxy::FindMember(std::string_view name, const MemberInfo** info) {
  *info = nullptr;
  if (const MemberTable* table = members()) {
    const MemberInfo* member = table->Find(name);
    // Restricted members (_NewEnum) are not for calling by name.
    if (!member || (member->flags & kMemberRestricted)) return DISPID_UNKNOWN;
    *info = member;
    return member->id;
  }
  // GetIDsOfNames takes C strings, and a string_view need not end in a zero byte.
  std::string text(name);
  const char* names[] = {text.c_str()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND) return DISPID_UNKNOWN;
  CheckResult(hr);
  return id;
}

py::object DispatchProxy::GetAttr(std::string_view name) {
  const MemberInfo* info = nullptr;
  DISPID id = FindMember(name, &info);
  if (id == DISPID_UNKNOWN)
    throw py::attribute_error(Repr() + " has no member '" + std::string(name) + "'");
  if (info) {
    if (info->method || info->get_params > 0) {
      return MakeBoundMember(dispatch_, id, kCallFlags, info->name);
    }
    CallArguments none;
    return FromVariant(Invoke(dispatch_.get(), id, DISPATCH_PROPERTYGET, none).get());
  }
  // Without type information a member is read as a property; one that wants
  // arguments is handed out as a method instead.
  try {
    CallArguments none;
    return FromVariant(Invoke(dispatch_.get(), id, kCallFlags, none).get());
  } catch (const HostError& e) {
    if (e.hresult() != DISP_E_BADPARAMCOUNT && e.hresult() != DISP_E_PARAMNOTOPTIONAL) throw;
    return MakeBoundMember(dispatch_, id, kCallFlags, name);
  }
}

void DispatchProxy::SetAttr(std::string_view name, py::handle value) {
  const MemberInfo* info = nullptr;
  DISPID id = FindMember(name, &info);
  if (id == DISPID_UNKNOWN)
    throw py::attribute_error(Repr() + " has no member '" + std::string(name) + "'");
  CallArguments args = CallArguments::Put({}, ToVariant(value));
  Invoke(dispatch_.get(), id, DISPATCH_PROPERTYPUT, args);
}

py::object DispatchProxy::GetItem(py::handle key) {
  CallArguments args = ScriptOrder(IndexArguments(key));
  return FromVariant(Invoke(dispatch_.get(), DISPID_VALUE, kCallFlags, args).get());
}

void DispatchProxy::SetItem(py::handle key, py::handle value) {
  // Put is given the indexes in the order written; only GetItem reverses them through ScriptOrder.
  CallArguments args = CallArguments::Put(IndexArguments(key), ToVariant(value));
  Invoke(dispatch_.get(), DISPID_VALUE, DISPATCH_PROPERTYPUT, args);
}

py::object DispatchProxy::Call(py::args args, py::kwargs kwargs) {
  if (kwargs && !kwargs.empty())
    throw py::type_error("the default member takes no keyword arguments");
  CallArguments call = CallArguments::Positional(args);
  return FromVariant(Invoke(dispatch_.get(), DISPID_VALUE, kCallFlags, call).get());
}

std::size_t DispatchProxy::Length() {
  const MemberInfo* info = nullptr;
  DISPID id = FindMember("Count", &info);
  if (id == DISPID_UNKNOWN) throw py::type_error(Repr() + " has no Count");
  CallArguments none;
  Variant count = Invoke(dispatch_.get(), id, DISPATCH_PROPERTYGET, none);
  Variant number;
  // Count may arrive as another type, so it is converted first. The sign is tested before the
  // cast, which would turn -1 into a huge size.
  CheckResult(count.ChangeType(VT_I4, &number));
  if (number.get().lVal < 0) throw py::value_error("Count is negative");
  return static_cast<std::size_t>(number.get().lVal);
}

py::object DispatchProxy::Iterate() {
  Variant items;
  try {
    CallArguments none;
    // Asked for by DISPID, since FindMember refuses restricted members by name.
    items = Invoke(dispatch_.get(), DISPID_NEWENUM, kCallFlags, none);
  } catch (const HostError& e) {
    if (e.hresult() == DISP_E_MEMBERNOTFOUND) throw py::type_error(Repr() + " is not iterable");
    throw;
  }
  // unknown is only borrowed from items, which must therefore live until QueryRef has made the
  // enumerator's own reference. A result of any other type leaves it null.
  IUnknown* unknown = nullptr;
  if (items.vt() == VT_UNKNOWN) unknown = items.get().punkVal;
  if (items.vt() == VT_DISPATCH) unknown = items.get().pdispVal;
  Ref<IEnumVARIANT> enumerator = QueryRef<IEnumVARIANT>(unknown);
  if (!enumerator) throw py::type_error(Repr() + ": _NewEnum gave no enumerator");
  return WrapEnumerator(std::move(enumerator));
}

// Leaves out the same restricted members as FindMember. Without a member table the list is empty,
// although attribute access may still work.
py::list DispatchProxy::Dir() {
  py::list names;
  if (const MemberTable* table = members()) {
    for (const MemberInfo& m : table->members()) {
      if (!(m.flags & kMemberRestricted)) names.append(m.name);
    }
  }
  return names;
}

std::string DispatchProxy::Repr() {
  const MemberTable* table = members();
  std::string name =
      table && !table->interface_name().empty() ? table->interface_name() : "IDispatch";
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(Identity()));
  return "<riviz.Object " + name + " at " + address + ">";
}

// COM requires an object to give the same IUnknown pointer through whichever interface it is
// asked. Equals and Hash both rest on this, so proxies that compare equal also hash alike.
IUnknown* DispatchProxy::Identity() const {
  // The identity pointer stays valid while the proxy holds the object.
  return QueryRef<IUnknown>(dispatch_.get()).get();
}

bool DispatchProxy::Equals(py::handle other) const {
  IDispatch* theirs = UnwrapDispatch(other);
  return theirs && QueryRef<IUnknown>(theirs).get() == Identity();
}

std::size_t DispatchProxy::Hash() const { return std::hash<const void*>()(Identity()); }

void BindDispatchProxy(py::module_& m) {
  py::class_<DispatchProxy> proxy(
      m, "Object", "An automation object, driven late-bound through IDispatch.",
      py::custom_type_setup([](PyHeapTypeObject* type) { type->ht_type.tp_getattro = GetAttro; }));
  proxy
      .def("__setattr__", [](DispatchProxy& self, const std::string& name,
                             py::handle value) { self.SetAttr(name, value); })
      .def("__getitem__", &DispatchProxy::GetItem)
      .def("__setitem__", &DispatchProxy::SetItem)
      .def("__call__", &DispatchProxy::Call)
      .def("__len__", &DispatchProxy::Length)
      .def("__iter__", &DispatchProxy::Iterate)
      .def("__dir__", &DispatchProxy::Dir)
      .def("__repr__", &DispatchProxy::Repr)
      .def("__bool__", [](const DispatchProxy&) { return true; })
      .def("__eq__",
           [](const DispatchProxy& self, py::handle other) -> py::object {
             if (!UnwrapDispatch(other))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(self.Equals(other));
           })
      .def("__hash__", &DispatchProxy::Hash);
  g_proxy_type = reinterpret_cast<PyTypeObject*>(proxy.ptr());
  BindBoundMember(m);
}

py::object WrapDispatch(Ref<IDispatch> dispatch) {
  return py::cast(DispatchProxy(std::move(dispatch)), py::return_value_policy::move);
}

// The result is borrowed and good only while the Python object keeps its hold. Null means that
// value is no riviz.Object; instances of subclasses pass the check too.
IDispatch* UnwrapDispatch(py::handle value) {
  if (!g_proxy_type || !PyObject_TypeCheck(value.ptr(), g_proxy_type)) return nullptr;
  return value.cast<DispatchProxy*>()->dispatch();
}

DispatchProxy& ProxyOf(py::handle value) {
  if (!g_proxy_type || !PyObject_TypeCheck(value.ptr(), g_proxy_type)) {
    throw py::type_error("expected a riviz object, got " +
                         std::string(Py_TYPE(value.ptr())->tp_name));
  }
  return *value.cast<DispatchProxy*>();
}

}  // namespace riviz::python
