// ValueObjectTest: a fixture for the structured value objects, made by ProgID as a host makes them, with byte-array helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "automation/class_registry.h"
#include "automation/safe_array.h"
#include "control/riviz_app.h"
#include "tests/support/live_objects.h"
#include "tests/support/model_tree.h"

namespace riviz::testing {

class ValueObjectTest : public ObjectTest {
 protected:
  void SetUp() override { RegisterModuleClasses(); }

  // A new object of the class "RiVizLib." + name, made through the class registry.
  static Ref<IDispatch> Make(std::string_view name) {
    Ref<IDispatch> object;
    std::string prog_id = "RiVizLib." + std::string(name);
    EXPECT_EQ(CreateObject(prog_id, object.Receive()), S_OK) << prog_id;
    return object;
  }
};

// A one-dimensional VT_ARRAY|VT_UI1 holding bytes, with the given lower bound.
inline Variant ByteArray(const std::vector<std::uint8_t>& bytes, std::int32_t lower = 0) {
  SafeArray array = SafeArray::Vector(VT_UI1, static_cast<std::uint32_t>(bytes.size()), lower);
  if (!bytes.empty()) std::memcpy(array.get()->pvData, bytes.data(), bytes.size());
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array.Detach();
  return Variant::Adopt(v);
}

// The bytes of a VT_ARRAY|VT_UI1 value (nothing for any other value).
inline std::vector<std::uint8_t> BytesOf(const Variant& value) {
  if (value.vt() != (VT_ARRAY | VT_UI1)) return {};
  SAFEARRAY* array = value.get().parray;
  const auto* first = static_cast<const std::uint8_t*>(array->pvData);
  return std::vector<std::uint8_t>(first, first + array->rgsabound[0].cElements);
}

}  // namespace riviz::testing
