// EventSinkBase: the IDispatch a test's event sink derives from; only Invoke is left to write.
//
// An event sink is called by member id alone, so it offers no type
// information and knows no names. The derived sink overrides Invoke and keeps
// its destructor private, as every automation object does.
// Ownership: reference counted (Object<IDispatch>); a connection point holds
// the sink while it is advised. Threading: the test's thread.
#pragma once

#include <cstdint>

#include "automation/dispatch.h"
#include "automation/object.h"

namespace riviz::testing {

class EventSinkBase : public Object<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, const char* const*, std::uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }

 protected:
  ~EventSinkBase() override = default;
};

}  // namespace riviz::testing
