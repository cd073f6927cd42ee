// ValueProbe: a small automation object the package's tests drive to see what crosses the bridge.
//
// riviz._value_probe() makes one. Members:
//   Value (VARIANT, get and put, the default member)  keeps what it is given;
//   TypeOf([Value]) -> I4       the VARTYPE of the argument as it arrived;
//   Echo([Value]) -> VARIANT    the argument back, unchanged;
//   Convert(Value, Type) -> VARIANT   the argument converted by the automation rules;
//   Nothing -> IDispatch         an empty dispatch pointer;
//   Join(First, [Second = "-"], [Third = "."]) -> BSTR   the texts joined by "|";
//   Raise(Code, [Description], [HelpContext], [Bare])   fails with that error.
// Threading and ownership: as every DispatchObject.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "automation/variant.h"

namespace riviz::python {

class ValueProbe final : public DispatchObject {
 public:
  static const DispatchTable& Table();
  static Ref<IDispatch> Create();

  Variant GetValue() const { return value_.Copy(); }
  void SetValue(const VARIANT& value);
  std::int32_t TypeOf(const VARIANT& value) const { return value.vt; }
  Variant Echo(const VARIANT& value) const { return Variant::CopyOf(value); }
  Variant Convert(const VARIANT& value, std::int32_t type) const;
  Ref<IDispatch> Nothing() const { return nullptr; }
  std::string Join(std::string_view first, std::string_view second, std::string_view third) const;
  void Raise(std::int32_t code, std::string_view description, std::int32_t help_context,
             bool bare) const;

  ValueProbe() : DispatchObject(Table()) {}

 private:
  ~ValueProbe() override = default;

  Variant value_;
};

}  // namespace riviz::python
