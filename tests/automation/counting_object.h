// Test helper: a stack automation object that counts references and serves a default value.
#pragma once

#include <cstdint>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace riviz::testing {

// Starts with one reference (the test's own); Release never frees, so a test can
// read refs() after the code under test is done. With dispatch = false it
// answers only IUnknown, like an object without late binding.
class CountingObject : public IDispatch {
 public:
  explicit CountingObject(bool dispatch = true) : dispatch_(dispatch) {}
  ~CountingObject() override = default;

  int refs() const { return refs_; }
  int invokes() const { return invokes_; }
  // The value a property get of DISPID_VALUE answers; VT_EMPTY answers DISP_E_MEMBERNOTFOUND.
  Variant& value() { return value_; }
  // When set, every Invoke fails with this code.
  void set_failure(HRESULT hr) { failure_ = hr; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || (dispatch_ && iid == IID_IDispatch)) {
      AddRef();
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++refs_); }
  std::uint32_t Release() override { return static_cast<std::uint32_t>(--refs_); }

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const char* const*, std::uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS*, VARIANT* result,
                 EXCEPINFO*, std::uint32_t*) override {
    ++invokes_;
    if (failure_ != S_OK) return failure_;
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || value_.vt() == VT_EMPTY)
      return DISP_E_MEMBERNOTFOUND;
    return VariantCopy(result, &value_.get());
  }

 private:
  bool dispatch_;
  int refs_ = 1;
  int invokes_ = 0;
  HRESULT failure_ = S_OK;
  Variant value_;
};

}  // namespace riviz::testing
