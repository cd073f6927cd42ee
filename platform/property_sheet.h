// PropertySheet: the model of a property sheet: its pages in order on the same objects, with OK, Cancel and Apply.
//
// A page is activated the first time it is shown (ShowPage; the first page
// by Open). Apply applies every activated page that holds changes, in page
// order, and stops at the first failure, which it returns (its EXCEPINFO in
// *excep, when not null); OK applies and closes the sheet when that
// succeeded; Cancel closes it and applies nothing. apply_enabled() is true
// while some page holds changes; on_status_change tells the renderer when
// that may have changed.
// Ownership: the sheet holds a reference on each page and on each object.
// Threading: the pages' thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "platform/property_page.h"

namespace riviz {

class PropertySheet : public IPropertyPageSite {
 public:
  PropertySheet() = default;
  ~PropertySheet() override;
  PropertySheet(const PropertySheet&) = delete;
  PropertySheet& operator=(const PropertySheet&) = delete;

  // Makes each page through the module's class registry and adds it: S_OK,
  // or the first failure (a class that is no page: E_NOINTERFACE), which
  // leaves the sheet as it was.
  HRESULT AddPages(std::span<const CLSID> pages);
  // E_NOINTERFACE, adding nothing, for an object that is no page.
  HRESULT AddPage(IUnknown* page);
  std::size_t page_count() const noexcept { return pages_.size(); }
  IPropertyPage* page(std::size_t index) const { return pages_.at(index).page.get(); }

  // Gives every page the objects and shows the first page.
  HRESULT Open(std::span<IDispatch* const> objects, EXCEPINFO* excep = nullptr);
  // Activates the page on its first showing. E_INVALIDARG for an index out of range.
  HRESULT ShowPage(std::size_t index, EXCEPINFO* excep = nullptr);
  std::size_t current_page() const noexcept { return current_; }

  HRESULT Apply(EXCEPINFO* excep = nullptr);
  HRESULT Ok(EXCEPINFO* excep = nullptr);
  void Cancel();
  bool open() const noexcept { return open_; }
  bool apply_enabled() const;

  std::function<void()> on_status_change;

  void OnStatusChange() override;

 private:
  struct Entry {
    Ref<IPropertyPage> page;
    bool activated = false;
  };
  std::vector<Entry> pages_;
  std::size_t current_ = 0;
  bool open_ = false;
};

}  // namespace riviz
