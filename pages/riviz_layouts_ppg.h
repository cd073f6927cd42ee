// CRiVizLayoutsPpg: the layouts browser page: the layouts of the control's tree and, for the one chosen, its fields with their automation type names.
//
// The drop-down list (control 212) holds the tree's layouts, the first
// chosen; "All" (213) and "Required" (214) choose which fields the list view
// (218, report style: "Field Name", "Field Type") shows: the layout's own
// mandatory fields other than its naming fields and "Object Class", and with
// "All" its optional fields after them. A field's type is the automation
// type name of its field type's syntax; a field whose type the tree does not
// list shows an empty type. It only shows; it changes nothing. A failing
// client call ends the filling of either list without a message.
// Ownership: made through the class registry ("RiVizLib.CRiVizLayoutsPpg").
// Threading: the page's thread.
#pragma once

#include <map>
#include <string>

#include "automation/class_registry.h"
#include "platform/drop_down_list.h"
#include "platform/list_view.h"
#include "platform/property_page.h"
#include "platform/radio_buttons.h"

namespace riviz {

inline constexpr CLSID kCLSID_RiVizLayoutsPpg = {
    0xD5B429B5, 0x1115, 0x4EF6, {0x90, 0x54, 0x1B, 0xA6, 0x57, 0xC6, 0xC8, 0x67}};

class CRiVizLayoutsPpg final : public PropertyPage {
 public:
  static ClassInfo ClassRecord();
  static Ref<CRiVizLayoutsPpg> Create();

  DropDownList& layouts() noexcept { return layouts_; }
  RadioButtons& which() noexcept { return which_; }
  ListView& fields() noexcept { return fields_; }
  const std::string& tree_name() const noexcept { return tree_; }

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  CRiVizLayoutsPpg();
  ~CRiVizLayoutsPpg() override;

  void OnInitDialog() override;
  void BuildTypeMap();
  void FillLayouts();
  void FillFields();
  void AddRow(const std::string& field);

  DropDownList layouts_;
  RadioButtons which_;
  ListView fields_;
  std::string tree_;
  std::map<std::string, std::string> type_names_;  // lowered field type name -> type name
};

}  // namespace riviz
