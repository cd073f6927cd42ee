// HostSite: the control site the Python host gives each control it makes: ambient user mode, and a record of what the control tells it.
//
// riviz.site(ctrl) shows it: .user_mode (the ambient user mode the control
// was made with), .changed (the dispids of bound-property notifications, in
// order) and .modified (set when the control reports its stored state
// modified, cleared when the host saves or loads the stored properties).
// Every size the control asks for is granted; dialogs are not shown (a
// script host has no screen).
//
// Ownership: the proxy of the control owns its site (dispatch_proxy.h).
// Threading: the control's thread.
#pragma once

#include <vector>

#include "platform/control_site.h"

namespace riviz::python {

class HostSite final : public IControlSite {
 public:
  explicit HostSite(bool user_mode) : user_mode_(user_mode) {}

  bool AmbientUserMode() const override { return user_mode_; }
  void OnChanged(DISPID dispid) override { changed_.push_back(dispid); }
  void OnModified() override { modified_ = true; }
  bool RequestExtent(Extent) override { return true; }

  bool user_mode() const noexcept { return user_mode_; }
  const std::vector<DISPID>& changed() const noexcept { return changed_; }
  bool modified() const noexcept { return modified_; }
  // The host has saved or loaded the stored state: it matches the control again.
  void MarkClean() noexcept { modified_ = false; }

 private:
  bool user_mode_;
  std::vector<DISPID> changed_;
  bool modified_ = false;
};

}  // namespace riviz::python
