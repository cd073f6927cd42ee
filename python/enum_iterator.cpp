// EnumIterator: batched Next calls and the Python iterator protocol.
#include "python/enum_iterator.h"

#include <algorithm>
#include <optional>

#include "python/host_error.h"
#include "python/value_conversion.h"

namespace riviz::python {

py::object EnumIterator::Next() {
  if (position_ == batch_.size()) {
    batch_.clear();
    position_ = 0;
    if (done_) throw py::stop_iteration();
    // Filled without the GIL in a vector of this call's own, so another thread using the
    // same iterator meanwhile cannot touch it. Variant has VARIANT's layout: Next writes
    // straight into the owners.
    std::vector<Variant> fetched(batch_size_);
    std::uint32_t count = 0;
    HRESULT hr;
    {
      Ref<IEnumVARIANT> keep = items_;
      py::gil_scoped_release release;
      hr = keep->Next(static_cast<std::uint32_t>(fetched.size()),
                      reinterpret_cast<VARIANT*>(fetched.data()), &count);
    }
    if (FAILED(hr)) {
      // On an error nothing was written: the slots are still empty. The message the
      // enumerator failed with stands behind its HRESULT.
      done_ = true;
      if (std::optional<DispatchError> e = TakeEnumError())
        throw HostError(DISP_E_EXCEPTION, e->code(), e->description(), e->help_context());
      CheckResult(hr);
    }
    fetched.resize(std::min<std::size_t>(count, fetched.size()));
    if (hr == S_FALSE || fetched.size() < batch_size_) done_ = true;
    batch_size_ = std::min(batch_size_ * 2, kMaxBatch);
    batch_ = std::move(fetched);
    position_ = 0;
    if (batch_.empty()) throw py::stop_iteration();
  }
  Variant item = std::move(batch_[position_++]);
  return FromVariant(item.get());
}

namespace {

// The iteration slot, called for every item of a for-each: straight to Next, with the
// end reported the way the slot does (null and no error set).
PyObject* IterNext(PyObject* self) {
  try {
    return py::handle(self).cast<EnumIterator*>()->Next().release().ptr();
  } catch (const py::stop_iteration&) {
    return nullptr;
  } catch (...) {
    SetPythonErrorFromCurrent();
    return nullptr;
  }
}

}  // namespace

void BindEnumIterator(py::module_& m) {
  py::class_<EnumIterator>(
      m, "Enumerator", "An iterator over an automation enumerator.",
      py::custom_type_setup([](PyHeapTypeObject* type) { type->ht_type.tp_iternext = IterNext; }))
      .def("__iter__", [](py::object self) { return self; });
}

py::object WrapEnumerator(Ref<IEnumVARIANT> items) {
  return py::cast(EnumIterator(std::move(items)));
}

}  // namespace riviz::python
