// CRiVizFiltersPpg: the filters page: the control's Filters chosen from the layouts of its tree.
//
// The list box (control 221, sorted, extended selection) holds every layout
// of the tree that the control's FullName names; the check box (220) enables
// it. The page's Filters text is the selected names in list order joined by
// "," with no blanks, and empty when nothing is selected or the box is
// clear. Opening with a Filters text checks the box and selects each name
// the list holds (names it does not hold are passed over). Client errors
// while filling the list are not reported; the list keeps what was read.
// Ownership: made through the class registry ("RiViz.CRiVizFiltersPpg").
// Threading: the page's thread.
#pragma once

#include <string>

#include "automation/class_registry.h"
#include "platform/check_box.h"
#include "platform/list_box.h"
#include "platform/property_page.h"

namespace riviz {

inline constexpr CLSID kCLSID_RiVizFiltersPpg = {
    0xE268D559, 0x941F, 0x4E11, {0xA5, 0x78, 0xCD, 0x00, 0xBC, 0x59, 0x83, 0x94}};

class CRiVizFiltersPpg final : public PropertyPage {
 public:
  static ClassInfo ClassRecord();
  static Ref<CRiVizFiltersPpg> Create();

  CheckBox& check_box() noexcept { return check_; }
  ListBox& list() noexcept { return list_; }
  const std::string& filters() const noexcept { return filters_; }
  const std::string& tree_name() const noexcept { return tree_; }
  // Whether the selection changed since the page opened.
  bool list_changed() const noexcept { return list_changed_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  CRiVizFiltersPpg();
  ~CRiVizFiltersPpg() override;

  void DoDataExchange(bool saving) override;
  void OnInitDialog() override;
  void FillList();
  void OnCheckClicked();
  void OnSelectionChanged();

  std::string filters_;
  ListBox list_;
  CheckBox check_;
  std::string tree_;
  bool list_changed_ = false;
};

}  // namespace riviz
