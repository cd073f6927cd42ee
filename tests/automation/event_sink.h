// Test helper: an event sink that records the events it receives.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "automation/variant.h"
#include "tests/support/event_sink_base.h"

namespace riviz::testing {

class RecordingSink final : public EventSinkBase {
 public:
  struct Event {
    DISPID id;
    std::uint32_t arg_count;
    std::string first_text;  // the first argument when it is text
  };

  std::vector<Event> events;
  std::function<void()> on_event;  // runs inside each event call

  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT*,
                 EXCEPINFO*, std::uint32_t*) override {
    if (flags != DISPATCH_METHOD) return DISP_E_MEMBERNOTFOUND;
    Event e{id, params->cArgs, {}};
    // Arguments run right to left: the first is the last in rgvarg.
    if (params->cArgs && params->rgvarg[params->cArgs - 1].vt == VT_BSTR) {
      e.first_text = BstrView(params->rgvarg[params->cArgs - 1].bstrVal);
    }
    events.push_back(std::move(e));
    if (on_event) on_event();
    return S_OK;
  }

 private:
  ~RecordingSink() override = default;
};

}  // namespace riviz::testing
