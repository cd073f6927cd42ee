// DispatchProxy: riviz.Object, a Python object that drives any automation object late-bound through IDispatch.
//
// Attributes are the object's members, found without regard to case in its
// type information (else through GetIDsOfNames):
//   obj.Name          a property without parameters: its get;
//   obj.Name = v      its put (a get-only property raises the object's own error);
//   obj.Method(...)   a method, or a property with parameters (coll.Item(0)): a
//                     riviz.Member (bound_member.h) called with positional and keyword
//                     arguments;
//                     an argument left out is missing, riviz.Missing passes it
//                     explicitly in the middle of a list;
//   obj[i], obj[i] = v, obj(...)   the default member (DISPID_VALUE);
//   len(obj)          Count;  for x in obj   _NewEnum and IEnumVARIANT;
//   dir(obj)          the members of the type information (restricted ones left out).
// Proxies compare equal when they stand for the same object (IUnknown identity).
// A proxy is always true, whatever its Count.
//
// A control made by riviz.Dispatch (an object that answers ISitedControl) is
// sited in a HostSite the proxy owns; the proxy resets the control's site
// before it lets go of the control, since other objects may keep the control
// alive longer.
//
// Threading: calls belong to the object's owner thread and run without the
// GIL. Ownership: a proxy holds one reference on its object.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <string_view>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "python/host_site.h"
#include "python/member_table.h"

namespace riviz::python {

namespace py = pybind11;

class DispatchProxy {
 public:
  explicit DispatchProxy(Ref<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}
  DispatchProxy(DispatchProxy&&) = default;
  DispatchProxy& operator=(DispatchProxy&&) = delete;
  ~DispatchProxy();

  IDispatch* dispatch() const noexcept { return dispatch_.get(); }
  // The member table, read from the type information on first use; null without one.
  const MemberTable* members();

  py::object GetAttr(std::string_view name);
  void SetAttr(std::string_view name, py::handle value);
  py::object GetItem(py::handle key);
  void SetItem(py::handle key, py::handle value);
  py::object Call(py::args args, py::kwargs kwargs);
  std::size_t Length();
  py::object Iterate();
  py::list Dir();
  std::string Repr();
  bool Equals(py::handle other) const;
  std::size_t Hash() const;

  // The site of a control made by riviz.Dispatch; null for any other proxy.
  HostSite* site() const noexcept { return site_.get(); }
  // Sites the object in site when it is a control; any other object leaves site unused.
  void AttachSite(std::unique_ptr<HostSite> site);

 private:
  // DISPID_UNKNOWN when the object has no such member.
  DISPID FindMember(std::string_view name, const MemberInfo** info);
  IUnknown* Identity() const;

  Ref<IDispatch> dispatch_;
  std::shared_ptr<const MemberTable> members_;
  std::unique_ptr<HostSite> site_;
};

void BindDispatchProxy(py::module_& m);
// A new proxy for dispatch (which must not be null).
py::object WrapDispatch(Ref<IDispatch> dispatch);
// The object behind a proxy; null when value is not one.
IDispatch* UnwrapDispatch(py::handle value);
// The proxy behind value; TypeError when it is not one.
DispatchProxy& ProxyOf(py::handle value);

}  // namespace riviz::python
