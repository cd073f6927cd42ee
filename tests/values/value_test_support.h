// Helpers for the Value tests: a field owner, the error a conversion raised, and any value shown as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "automation/dispatch_error.h"
#include "automation/variant.h"
#include "automation/variant_date.h"
#include "tests/support/model_tree.h"
#include "values/value_owner.h"

namespace riviz::testing {

// The field a Value belongs to: a syntax and the entry's tree.
class FieldOwner final : public ValueOwner {
 public:
  explicit FieldOwner(std::int32_t syntax, std::string tree = "ACME")
      : syntax_(syntax), tree_(std::move(tree)) {}
  std::int32_t syntax() const override { return syntax_; }
  std::string_view field_name() const override { return "Field"; }
  std::string_view tree_name() const override { return tree_; }
  void set_syntax(std::int32_t syntax) { syntax_ = syntax; }

 private:
  std::int32_t syntax_;
  std::string tree_;
};

// What a call raised: nothing (code 0), a message (code = its number) or a bare HRESULT.
struct Raised {
  SCODE code = 0;
  bool bare = false;
  std::string description;
};

template <class Fn>
Raised RaisedBy(Fn&& fn) {
  try {
    fn();
  } catch (const DispatchError& e) {
    return {e.code(), e.bare(), e.description()};
  }
  return {};
}

// Checks that r is the error code: a message (below 0x10000, with its text
// in the description) or a bare HRESULT.
inline void ExpectRaised(const Raised& r, SCODE code) {
  EXPECT_EQ(r.code, code);
  bool message = static_cast<std::uint32_t>(code) < 0x10000u;
  EXPECT_EQ(r.bare, !message) << "message numbers travel as dispatch exceptions, HRESULTs bare";
  if (message) {
    EXPECT_FALSE(r.description.empty());
  }
}

// A value as text: Booleans as True/False, dates in the automation text form,
// value objects as their Value property, the rest converted to text.
inline std::string Shown(const Variant& value) {
  if (value.vt() == VT_DISPATCH) {
    if (!value.get().pdispVal) return "(null object)";
    return LateGet(value.get().pdispVal, "Value").text();
  }
  if (value.vt() == VT_DATE) {
    return IsValidDate(value.get().date) ? FormatDate(value.get().date) : "(invalid date)";
  }
  Variant text;
  HRESULT hr = value.ChangeType(VT_BSTR, &text, VARIANT_ALPHABOOL);
  return SUCCEEDED(hr) ? std::string(text.bstr_view()) : "(no text)";
}

// The class name of a value object in a VT_DISPATCH ("KrACL"); "" for anything else.
inline std::string ClassOf(const Variant& value) {
  if (value.vt() != VT_DISPATCH) return "";
  auto* object = DispatchObject::Downcast<DispatchObject>(value.get().pdispVal);
  return object ? object->dispatch_table().identity().class_name : "";
}

}  // namespace riviz::testing
