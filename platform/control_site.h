// The control site: what a host tells a control (user mode) and hears from it (changes, size).
//
// A host implements IControlSite and hands it to the control; a control without
// a host uses DefaultControlSite(), which is in run mode, ignores notifications
// and grants every size. ControlSiteLink is the control's end: it holds the
// site, the modified flag and the control's extent. RecordingControlSite keeps
// everything it is told, for tests and for hosts that look afterwards. A host
// that holds only the control's IDispatch sites it through ISitedControl,
// which the control answers in QueryInterface.
//
// Ownership: the control does not own its site; the host keeps the site alive
// while the control holds it (or resets it first). Threading: a site and a link
// belong to the control's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"

namespace riviz {

// A size in pixels.
struct Extent {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

// A dialog resource a control asks its host to show modally, without an
// owner window: its id, its caption and its items in tab order.
struct DialogItem {
  enum class Kind : std::uint8_t { kText, kIcon, kButton };
  Kind kind = Kind::kText;
  std::int32_t id = 0;  // the item's control id
  std::string text;
  friend bool operator==(const DialogItem&, const DialogItem&) = default;
};

struct DialogTemplate {
  std::int32_t id = 0;
  std::string title;
  std::vector<DialogItem> items;
  friend bool operator==(const DialogTemplate&, const DialogTemplate&) = default;
};

class IControlSite {
 public:
  virtual ~IControlSite() = default;
  // The ambient user mode: true in run mode, false in design mode.
  virtual bool AmbientUserMode() const = 0;
  // The bound property `dispid` has changed its value.
  virtual void OnChanged(DISPID dispid) = 0;
  // The control's stored state has changed and needs saving.
  virtual void OnModified() = 0;
  // The control asks for this size; true when the host gives it.
  virtual bool RequestExtent(Extent extent) = 0;
  // Shows a dialog modally and returns when it is closed. A site without a
  // screen (the default) shows nothing.
  virtual void ShowDialog(const DialogTemplate& dialog) {}
};

// Run mode; notifications are dropped; every requested size is granted.
IControlSite& DefaultControlSite();

inline constexpr IID IID_ISitedControl = {
    0x73AD35C6, 0xFD08, 0x41D0, {0xAF, 0x72, 0xBA, 0x96, 0x65, 0x7A, 0xE4, 0x51}};

// The control's side of the host-site link, as a host reaches it.
class ISitedControl : public IUnknown {
 public:
  // Borrows site until the next SetSite; null is the default site (no host).
  // The control asks a new site for its extent. RPC_E_WRONG_THREAD from a
  // thread other than the control's, which then keeps the site it had.
  virtual HRESULT SetSite(IControlSite* site) = 0;
};

template <>
struct InterfaceTraits<ISitedControl> {
  static constexpr const IID& iid = IID_ISitedControl;
  using Parent = IUnknown;
};

class RecordingControlSite : public IControlSite {
 public:
  explicit RecordingControlSite(bool user_mode = true) : user_mode_(user_mode) {}

  bool AmbientUserMode() const override { return user_mode_; }
  void OnChanged(DISPID dispid) override { changed_.push_back(dispid); }
  void OnModified() override { ++modified_count_; }
  bool RequestExtent(Extent extent) override;
  void ShowDialog(const DialogTemplate& dialog) override { dialogs_.push_back(dialog); }

  void set_user_mode(bool run_mode) { user_mode_ = run_mode; }
  // While false, RequestExtent is refused (the host keeps its own size).
  void set_grant_extent(bool grant) { grant_extent_ = grant; }

  const std::vector<DISPID>& changed() const { return changed_; }
  int modified_count() const { return modified_count_; }
  const std::vector<Extent>& requested_extents() const { return requested_; }
  const std::vector<DialogTemplate>& shown_dialogs() const { return dialogs_; }
  void Clear();

 private:
  bool user_mode_;
  bool grant_extent_ = true;
  std::vector<DISPID> changed_;
  int modified_count_ = 0;
  std::vector<Extent> requested_;
  std::vector<DialogTemplate> dialogs_;
};

// The control's side of its site.
class ControlSiteLink {
 public:
  ControlSiteLink() = default;
  ControlSiteLink(const ControlSiteLink&) = delete;
  ControlSiteLink& operator=(const ControlSiteLink&) = delete;

  // A null site means no host: the default site.
  void SetSite(IControlSite* site) { site_ = site; }
  IControlSite& site() const { return site_ ? *site_ : DefaultControlSite(); }
  bool has_host() const { return site_ != nullptr; }

  bool AmbientUserMode() const { return site().AmbientUserMode(); }
  void BoundPropertyChanged(DISPID dispid) { site().OnChanged(dispid); }

  // Marks the stored state modified (telling the site) or, after a save, clean.
  void SetModifiedFlag(bool modified = true);
  bool IsModified() const { return modified_; }

  // The control asks its host for a size; the extent is taken when it is granted.
  bool RequestExtent(Extent extent);
  // The host sets the control's size. A fixed extent, when the control has one,
  // replaces the request; the result is the extent the control took.
  Extent SetExtent(Extent requested);
  // A control that cannot be resized fixes its extent; nullopt lifts that.
  void SetFixedExtent(std::optional<Extent> fixed) { fixed_ = fixed; }
  Extent extent() const { return extent_; }

 private:
  IControlSite* site_ = nullptr;
  bool modified_ = false;
  Extent extent_;
  std::optional<Extent> fixed_;
};

}  // namespace riviz
