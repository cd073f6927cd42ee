// EnumIterator: a Python iterator over an IEnumVARIANT, the enumerator behind _NewEnum.
//
// Items are fetched with Next in small batches that grow from one to
// kMaxBatch, so a loop that stops early makes few items it never sees and a
// long loop crosses into C++ seldom. A failing Next raises DispatchError with
// the message the enumerator failed with (TakeEnumError: enumerators carry no
// EXCEPINFO), else with its HRESULT.
//
// Threading: the enumerator belongs to the thread that made it; Next runs
// without the GIL. Ownership: the iterator holds one reference on the enumerator.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "automation/enum_variant.h"
#include "automation/object.h"
#include "automation/variant.h"

namespace riviz::python {

namespace py = pybind11;

class EnumIterator {
 public:
  static constexpr std::uint32_t kMaxBatch = 32;

  explicit EnumIterator(Ref<IEnumVARIANT> items) : items_(std::move(items)) {}
  EnumIterator(EnumIterator&&) = default;
  EnumIterator(const EnumIterator&) = delete;

  // The next item; throws py::stop_iteration at the end.
  py::object Next();

 private:
  Ref<IEnumVARIANT> items_;
  std::vector<Variant> batch_;
  std::size_t position_ = 0;
  std::uint32_t batch_size_ = 1;
  bool done_ = false;
};

void BindEnumIterator(py::module_& m);
// A Python iterator over items.
py::object WrapEnumerator(Ref<IEnumVARIANT> items);

}  // namespace riviz::python
