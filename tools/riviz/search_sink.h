// SearchSink: the event sink riviz connects to the control, which keeps the full names SearchCompleted delivers.
//
// The control raises SearchCompleted(Results) once per search: a
// one-dimensional array of VT_BSTR full names, or one VT_EMPTY element when
// nothing was found. The sink is told that event's dispid, which the host reads
// from the control's type information; other events are ignored.
// Ownership: the control holds the sink while it is advised (Session
// unadvises before it lets the control go). Threading: events arrive on the
// control's thread, inside a search call or inside PumpMessages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"

namespace riviz::cli {

class SearchSink final : public Object<IDispatch> {
 public:
  explicit SearchSink(DISPID search_completed) : search_completed_(search_completed) {}

  // Searches completed so far, and the names of the last one.
  std::size_t completed() const noexcept { return completed_; }
  const std::vector<std::string>& names() const noexcept { return names_; }

  HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, const char* const* names, std::uint32_t count, LCID lcid,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excep, std::uint32_t* arg_err) override;

 private:
  ~SearchSink() override = default;

  DISPID search_completed_;
  std::size_t completed_ = 0;
  std::vector<std::string> names_;
};

}  // namespace riviz::cli
