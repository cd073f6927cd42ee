// PropertyPage: the base of a control's property pages: the page's controls, the exchange with the control's properties by name, the changed mark and apply.
//
// A page is an automation object made through the class registry; a sheet
// (or any host) reaches its page side through IPropertyPage, which the page
// answers in QueryInterface. The host gives the page its objects (the
// controls it edits), activates it (the page's exchange reads the
// properties, then OnInitDialog fills the controls), forwards the user's
// actions to the page's controls (FindControl by control id, the ids of the
// page's dialog resource), and applies it: the exchange writes the page's
// values to every object and the changed mark is cleared. A page marks
// itself changed with SetModifiedFlag, and its site hears of it.
//
// Errors: Activate and Apply return what the page raised as Invoke would
// (DISP_E_EXCEPTION with *excep filled when excep is not null; its BSTRs are
// the caller's) or a bare HRESULT; a failed apply keeps the changed mark.
// Ownership: the page holds a reference on each object until SetObjects
// replaces them; it borrows its site. Threading: the page's thread;
// IPropertyPage calls from another thread return RPC_E_WRONG_THREAD.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"
#include "automation/dispatch_object.h"
#include "automation/object.h"
#include "platform/widget.h"

namespace riviz {

// What a sheet shows of a page: the tab caption and the dialog resource (size in dialog units).
struct PropertyPageInfo {
  std::string caption;
  std::int32_t dialog_id = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The sheet's side: a page tells it that its changed mark moved.
class IPropertyPageSite {
 public:
  virtual ~IPropertyPageSite() = default;
  virtual void OnStatusChange() = 0;
};

inline constexpr IID IID_IPropertyPage = {
    0x2B6F0E43, 0x8C1D, 0x4F5A, {0x9E, 0x27, 0x61, 0xD4, 0x0B, 0x3A, 0x7C, 0x95}};

class IPropertyPage : public IUnknown {
 public:
  // Borrowed until the next call; null detaches.
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT SetObjects(std::span<IDispatch* const> objects) = 0;
  virtual HRESULT GetPageInfo(PropertyPageInfo* info) = 0;
  // Opens the page on its objects; again after SetObjects to open it anew.
  virtual HRESULT Activate(EXCEPINFO* excep) = 0;
  // S_OK when the page holds changes to apply, S_FALSE when not.
  virtual HRESULT IsPageDirty() = 0;
  // Writes the page's values when it holds changes; S_OK when nothing is to apply.
  virtual HRESULT Apply(EXCEPINFO* excep) = 0;
  // The page's control with that control id; null when it has none.
  virtual Widget* FindControl(std::int32_t id) = 0;
};

template <>
struct InterfaceTraits<IPropertyPage> {
  static constexpr const IID& iid = IID_IPropertyPage;
  using Parent = IUnknown;
};

class PropertyPage : public DispatchObject, public IPropertyPage {
 public:
  enum : DISPID { kCaption = 1, kApply = 2 };
  // The automation side every page shares: Caption (get) and Apply.
  static const DispatchTable& Table();

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return DispatchObject::QueryInterface(iid, out);
  }
  std::uint32_t AddRef() override { return DispatchObject::AddRef(); }
  std::uint32_t Release() override { return DispatchObject::Release(); }

  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT SetObjects(std::span<IDispatch* const> objects) override;
  HRESULT GetPageInfo(PropertyPageInfo* info) override;
  HRESULT Activate(EXCEPINFO* excep) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply(EXCEPINFO* excep) override;
  Widget* FindControl(std::int32_t id) override;

  const PropertyPageInfo& info() const noexcept { return info_; }
  bool IsModified() const noexcept { return modified_; }
  bool active() const noexcept { return active_; }

  // Automation members.
  std::string GetCaption() const { return info_.caption; }
  void ApplyChanges();

 protected:
  explicit PropertyPage(PropertyPageInfo info);
  ~PropertyPage() override;
  void* FindInterface(REFIID iid) noexcept override;

  // Exchange of the page's values with its objects' properties: loading
  // when the page opens, saving when it is applied.
  virtual void DoDataExchange(bool saving) {}
  // The page opens: fill its controls. Runs after the loading exchange.
  virtual void OnInitDialog() = 0;

  // Makes a control of the page known to FindControl; it must live as long as the page.
  void AddControl(Widget& control);
  void SetModifiedFlag(bool modified = true);

  // The property of the first object as text; nothing when there is no
  // object or the property cannot be read as text.
  std::optional<std::string> GetTextProperty(std::string_view name) const;
  // Loading: *value becomes the property's text when it can be read (else
  // it stays). Saving: the text is put to the property of every object; a
  // refusal raises as the object raised it.
  void ExchangeText(bool saving, std::string_view name, std::string* value);

 private:
  PropertyPageInfo info_;
  std::vector<Ref<IDispatch>> objects_;
  std::vector<Widget*> controls_;
  IPropertyPageSite* site_ = nullptr;
  bool modified_ = false;
  bool active_ = false;
};

}  // namespace riviz
