// PropertySheet: pages made by class id, shown on demand, applied in order.
#include "platform/property_sheet.h"

#include <utility>

#include "automation/class_registry.h"

namespace riviz {

// Keeps pages in order and drives each through IPropertyPage: Open hands out the objects, ShowPage
// activates a page when first needed, and Apply visits only activated pages with changes. The
// activated flag of an entry links these steps, and the sheet is the site its pages report to.
PropertySheet::~PropertySheet() {
  // A page can outlive the sheet through another reference, so its borrowed site pointer is
  // cleared here.
  for (Entry& entry : pages_) entry.page->SetPageSite(nullptr);
}

HRESULT PropertySheet::AddPage(IUnknown* page) {
  if (!page) return E_POINTER;
  Ref<IPropertyPage> found;
  HRESULT hr = page->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(found.Receive()));
  if (FAILED(hr)) return hr;
  pages_.push_back(Entry{found, false});
  found->SetPageSite(this);
  return S_OK;
}

HRESULT PropertySheet::AddPages(std::span<const CLSID> pages) {
  // All pages are made and checked before the first is added: if the third of three fails, none
  // joins the sheet.
  std::vector<Ref<IUnknown>> made;
  for (const CLSID& clsid : pages) {
    Ref<IUnknown> page;
    HRESULT hr = ClassRegistry::Module().CreateInstance(clsid, IID_IUnknown,
                                                        reinterpret_cast<void**>(page.Receive()));
    if (FAILED(hr)) return hr;
    Ref<IPropertyPage> is_page;
    hr = page->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(is_page.Receive()));
    if (FAILED(hr)) return hr;
    made.push_back(std::move(page));
  }
  for (const Ref<IUnknown>& page : made) AddPage(page.get());
  return S_OK;
}

HRESULT PropertySheet::Open(std::span<IDispatch* const> objects, EXCEPINFO* excep) {
  for (Entry& entry : pages_) {
    HRESULT hr = entry.page->SetObjects(objects);
    if (FAILED(hr)) return hr;
    // Makes the page load again from the new objects when it is next shown.
    entry.activated = false;
  }
  open_ = true;
  current_ = 0;
  return pages_.empty() ? S_OK : ShowPage(0, excep);
}

HRESULT PropertySheet::ShowPage(std::size_t index, EXCEPINFO* excep) {
  if (index >= pages_.size()) return E_INVALIDARG;
  // The page becomes current even if its activation fails; the flag then stays false, so showing
  // it again retries.
  current_ = index;
  Entry& entry = pages_[index];
  if (entry.activated) return S_OK;
  HRESULT hr = entry.page->Activate(excep);
  if (SUCCEEDED(hr)) entry.activated = true;
  return hr;
}

HRESULT PropertySheet::Apply(EXCEPINFO* excep) {
  for (Entry& entry : pages_) {
    // S_FALSE is also a success code, so the result is compared with S_OK instead of tested with
    // SUCCEEDED.
    if (!entry.activated || entry.page->IsPageDirty() != S_OK) continue;
    HRESULT hr = entry.page->Apply(excep);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT PropertySheet::Ok(EXCEPINFO* excep) {
  HRESULT hr = Apply(excep);
  if (SUCCEEDED(hr)) open_ = false;
  return hr;
}

void PropertySheet::Cancel() { open_ = false; }

bool PropertySheet::apply_enabled() const {
  for (const Entry& entry : pages_) {
    if (entry.activated && entry.page->IsPageDirty() == S_OK) return true;
  }
  return false;
}

void PropertySheet::OnStatusChange() {
  if (on_status_change) on_status_change();
}

}  // namespace riviz
