// PropertyPage: the page's objects, its exchange by property name, the changed mark and apply.
#include "platform/property_page.h"

#include <utility>

#include "automation/dispatch_error.h"
#include "automation/late_call.h"
#include "automation/variant.h"

namespace riviz {

// Moves property text between a page and its objects through late-bound calls by name: loading
// reads the first object, saving writes to every one. Activate drops the changed mark, loads and
// then fills the controls, so SetObjects has to come before it. Applying through IPropertyPage or
// through automation ends in the same ApplyChanges, which saves and then clears the mark.
const DispatchTable& PropertyPage::Table() {
  using C = PropertyPage;
  // clang-format off
  static const DispatchTable table(
      {"PropertyPage", "IRiVizPropertyPage", {0x5C0E8A21, 0x47B3, 0x4D6E, {0xB1, 0x0F, 0x2A, 0x93, 0xC4, 0x58, 0xE7, 0x16}},
       "A property page of the control"},
      {{kCaption, "Caption", MemberKind::kGet, VT_BSTR, Bind<&C::GetCaption>()},
       {kApply, "Apply", MemberKind::kMethod, VT_EMPTY, Bind<&C::ApplyChanges>()}});
  // clang-format on
  return table;
}

PropertyPage::PropertyPage(PropertyPageInfo info)
    : DispatchObject(Table()), info_(std::move(info)) {}

PropertyPage::~PropertyPage() = default;

void* PropertyPage::FindInterface(REFIID iid) noexcept {
  // The cast selects the IPropertyPage base, which has its own vtable; handing out a pointer to
  // another base as void* would make callers use the wrong one.
  if (iid == IID_IPropertyPage) return static_cast<IPropertyPage*>(this);
  return DispatchObject::FindInterface(iid);
}

HRESULT PropertyPage::SetPageSite(IPropertyPageSite* site) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  site_ = site;
  return S_OK;
}

HRESULT PropertyPage::SetObjects(std::span<IDispatch* const> objects) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  // The whole list is checked before anything changes, so one null entry leaves the old objects in
  // place.
  for (IDispatch* object : objects) {
    if (!object) return E_POINTER;
  }
  try {
    // References gather in a local vector first, so running out of memory midway also keeps the
    // old set.
    std::vector<Ref<IDispatch>> held;
    for (IDispatch* object : objects) held.emplace_back(object);
    objects_ = std::move(held);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The new objects have not been read yet, so the page counts as inactive until the next
  // Activate.
  active_ = false;
  return S_OK;
}

HRESULT PropertyPage::GetPageInfo(PropertyPageInfo* info) {
  if (!info) return E_POINTER;
  try {
    *info = info_;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT PropertyPage::Activate(EXCEPINFO* excep) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return CallGuarded(Table().identity().class_name, excep, [&] {
    // Opening again starts afresh: what was not applied is dropped.
    SetModifiedFlag(false);
    DoDataExchange(false);
    OnInitDialog();
    // Set last, so an exchange or OnInitDialog that throws does not mark the page active.
    active_ = true;
  });
}

HRESULT PropertyPage::IsPageDirty() {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return modified_ ? S_OK : S_FALSE;
}

HRESULT PropertyPage::Apply(EXCEPINFO* excep) {
  if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
  return CallGuarded(Table().identity().class_name, excep, [&] { ApplyChanges(); });
}

void PropertyPage::ApplyChanges() {
  if (!modified_) return;
  // When the exchange throws, the line below is skipped and the page stays changed, so Apply can
  // be tried again.
  DoDataExchange(true);
  SetModifiedFlag(false);
}

Widget* PropertyPage::FindControl(std::int32_t id) {
  for (Widget* control : controls_) {
    if (control->HasControlId(id)) return control;
  }
  return nullptr;
}

void PropertyPage::AddControl(Widget& control) { controls_.push_back(&control); }

void PropertyPage::SetModifiedFlag(bool modified) {
  // The site hears only real changes: marking a changed page again calls nothing.
  if (modified_ == modified) return;
  modified_ = modified;
  if (site_) site_->OnStatusChange();
}

std::optional<std::string> PropertyPage::GetTextProperty(std::string_view name) const {
  if (objects_.empty()) return std::nullopt;
  Variant value;
  LateCallFailure failure;
  if (FAILED(LateCall(objects_.front().get(), name, DISPATCH_PROPERTYGET, {}, &value, &failure))) {
    return std::nullopt;
  }
  Variant text;
  if (FAILED(value.ChangeType(VT_BSTR, &text))) return std::nullopt;
  return std::string(text.bstr_view());
}

void PropertyPage::ExchangeText(bool saving, std::string_view name, std::string* value) {
  if (!saving) {
    if (std::optional<std::string> text = GetTextProperty(name)) *value = std::move(*text);
    return;
  }
  const Variant args[] = {Variant(std::string_view(*value))};
  for (const Ref<IDispatch>& object : objects_) {
    Variant ignored;
    LateCallFailure failure;
    HRESULT hr = LateCall(object.get(), name, DISPATCH_PROPERTYPUT, args, &ignored, &failure);
    if (FAILED(hr)) {
      // Details raised by the object travel on in a DispatchError; other failures carry just the
      // HRESULT. The loop ends here: if the second of three objects refuses, the first keeps the
      // new text and the third is not called.
      if (failure.raised) {
        throw DispatchError(failure.scode, failure.description,
                            static_cast<std::int32_t>(failure.help_context));
      }
      ThrowHResult(hr);
    }
  }
}

}  // namespace riviz
