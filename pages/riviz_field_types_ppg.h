// CRiVizFieldTypesPpg: the field types browser page: every field type of the control's tree with its automation type and syntax names.
//
// The list view (control 216, report style, single selection, sorted
// ascending by the field type's name) shows one row per field type:
// "Field Name", "Field Type Name" (the syntax's automation type name) and
// "Syntax Name". It only shows; it changes nothing. A failing client call
// raises through the error mapping, so opening the page fails with the
// directory's message.
// Ownership: made through the class registry ("RiVizLib.CRiVizFieldTypesPpg").
// Threading: the page's thread.
#pragma once

#include <string>

#include "automation/class_registry.h"
#include "platform/list_view.h"
#include "platform/property_page.h"

namespace riviz {

inline constexpr CLSID kCLSID_RiVizFieldTypesPpg = {
    0xBC723273, 0x431A, 0x4395, {0xB6, 0x64, 0x0D, 0xF0, 0x4A, 0x39, 0x22, 0x07}};

class CRiVizFieldTypesPpg final : public PropertyPage {
 public:
  static ClassInfo ClassRecord();
  static Ref<CRiVizFieldTypesPpg> Create();

  ListView& list() noexcept { return list_; }
  const std::string& tree_name() const noexcept { return tree_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  CRiVizFieldTypesPpg();
  ~CRiVizFieldTypesPpg() override;

  void OnInitDialog() override;
  void FillList();

  ListView list_;
  std::string tree_;
};

}  // namespace riviz
