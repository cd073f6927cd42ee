// ControlEvents: what the objects made from a control need of it: its events and its list filter.
//
// Entries, entries collections and searches raise the control's events
// through this interface and read the Filters text their listings use, so
// they never know the control's class (control/ sits above them). The
// control implements it; a holder keeps the control alive with a
// Ref<ControlEvents>.
//
// Threading: the control's thread, as every call on the control. The event
// argument stays the caller's.
#pragma once

#include <cstdint>
#include <string>

#include "automation/dispatch.h"
#include "automation/variant.h"

namespace riviz {

class ControlEvents {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

  virtual void FireEntryAdded(IDispatch* entry) = 0;
  virtual void FireEntryDeleted(IDispatch* entry) = 0;
  virtual void FireSearchCompleted(const VARIANT& results) = 0;

  // The control's Filters text (layout names joined by ",", empty for all).
  virtual const std::string& filters() const noexcept = 0;

 protected:
  ~ControlEvents() = default;
};

}  // namespace riviz
