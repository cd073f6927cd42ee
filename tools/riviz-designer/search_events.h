// SearchEvents: the event sink the browser connects to the control, which hands the full names of each SearchCompleted to the browser.
//
// The control raises SearchCompleted(Results) once per search: an array of
// VT_BSTR full names, or one VT_EMPTY element when nothing was found. The
// sink is told that event's dispid (read from the control's type
// information); other events are ignored.
// Ownership: the control holds the sink while it is advised. Threading: the
// control's thread, inside a search call or inside PumpMessages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"

namespace riviz::designer {

class SearchEvents final : public Object<IDispatch> {
 public:
  explicit SearchEvents(DISPID search_completed) : search_completed_(search_completed) {}

  std::function<void(std::vector<std::string> names)> on_completed;

  HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, const char* const* names, std::uint32_t count, LCID lcid,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, std::uint32_t* arg_err) override;

 private:
  ~SearchEvents() override = default;

  DISPID search_completed_;
};

}  // namespace riviz::designer
