// BoundMember: the riviz.Member type, its vectorcall and its repr.
#include "python/bound_member.h"

#include <cstddef>
#include <new>
#include <string>

#include "python/host_error.h"
#include "python/invoke.h"
#include "python/value_conversion.h"

namespace riviz::python {
namespace {

struct Member {
  Ref<IDispatch> dispatch;
  DISPID id;
  std::uint16_t flags;
  std::string name;
};

// The Python object: the header, the call slot, then the member built in place (kept as
// raw storage so that the object stays standard layout for offsetof).
struct MemberObject {
  PyObject ob_base;  // PyObject_HEAD
  vectorcallfunc vectorcall;
  alignas(Member) unsigned char storage[sizeof(Member)];

  Member& member() { return *std::launder(reinterpret_cast<Member*>(storage)); }
};

// Static, as the module's other raw slots are; filled in by BindBoundMember.
PyTypeObject g_member_type{};

PyObject* CallMember(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  Member& m = reinterpret_cast<MemberObject*>(self)->member();
  try {
    CallArguments call = CallArguments::FromVector(m.dispatch.get(), m.name, args,
                                                   PyVectorcall_NARGS(nargsf), kwnames);
    return FromVariant(Invoke(m.dispatch.get(), m.id, m.flags, call).get()).release().ptr();
  } catch (...) {
    SetPythonErrorFromCurrent();
    return nullptr;
  }
}

void DeallocMember(PyObject* self) {
  reinterpret_cast<MemberObject*>(self)->member().~Member();
  Py_TYPE(self)->tp_free(self);
}

PyObject* ReprMember(PyObject* self) {
  const std::string& name = reinterpret_cast<MemberObject*>(self)->member().name;
  std::string text = "<riviz member " + name + ">";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace

void BindBoundMember(py::module_& m) {
  PyTypeObject& type = g_member_type;
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);  // as PyVarObject_HEAD_INIT would
  type.tp_name = "riviz.Member";
  type.tp_doc = "A method (or a property with parameters) of an object.";
  type.tp_basicsize = sizeof(MemberObject);
  type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL;
  type.tp_vectorcall_offset = offsetof(MemberObject, vectorcall);
  type.tp_call = PyVectorcall_Call;
  type.tp_dealloc = DeallocMember;
  type.tp_repr = ReprMember;
  if (PyType_Ready(&type) < 0) throw py::error_already_set();
  Py_INCREF(&type);
  m.attr("Member") = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(&type));
}

py::object MakeBoundMember(Ref<IDispatch> dispatch, DISPID id, std::uint16_t flags,
                           std::string_view name) {
  PyObject* self = g_member_type.tp_alloc(&g_member_type, 0);
  if (!self) throw py::error_already_set();
  auto* object = reinterpret_cast<MemberObject*>(self);
  object->vectorcall = CallMember;
  try {
    new (object->storage) Member{std::move(dispatch), id, flags, std::string(name)};
  } catch (...) {
    // Nothing was built: free the bare object without running the member's destructor.
    Py_TYPE(self)->tp_free(self);
    throw;
  }
  return py::reinterpret_steal<py::object>(self);
}

}  // namespace riviz::python
