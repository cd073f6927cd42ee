// The default control site, the recording site, and the control's link to its site.
#include "platform/control_site.h"

namespace riviz {
namespace {

class DefaultSite final : public IControlSite {
 public:
  bool AmbientUserMode() const override { return true; }
  void OnChanged(DISPID) override {}
  void OnModified() override {}
  bool RequestExtent(Extent) override { return true; }
};

}  // namespace

IControlSite& DefaultControlSite() {
  // Stateless, so one instance serves every thread.
  static DefaultSite site;
  return site;
}

bool RecordingControlSite::RequestExtent(Extent extent) {
  requested_.push_back(extent);
  return grant_extent_;
}

void RecordingControlSite::Clear() {
  changed_.clear();
  modified_count_ = 0;
  requested_.clear();
  dialogs_.clear();
}

void ControlSiteLink::SetModifiedFlag(bool modified) {
  modified_ = modified;
  if (modified) site().OnModified();
}

bool ControlSiteLink::RequestExtent(Extent extent) {
  if (!site().RequestExtent(extent)) return false;
  extent_ = extent;
  return true;
}

Extent ControlSiteLink::SetExtent(Extent requested) {
  extent_ = fixed_.value_or(requested);
  return extent_;
}

}  // namespace riviz
