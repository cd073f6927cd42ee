// The property pages' class records and the control's sheet.
#include "pages/page_classes.h"

#include <string_view>

#include "pages/riviz_field_types_ppg.h"
#include "pages/riviz_filters_ppg.h"
#include "pages/riviz_layouts_ppg.h"
#include "pages/riviz_prop_page.h"

namespace riviz {

// Registers the four property pages with the class registry, and answers from fixed tables which
// pages the sheet shows and which page edits a named property.
void RegisterPageClasses(ClassRegistry& classes) {
  classes.Add(CRiVizPropPage::ClassRecord());
  classes.Add(CRiVizLayoutsPpg::ClassRecord());
  classes.Add(CRiVizFieldTypesPpg::ClassRecord());
  classes.Add(CRiVizFiltersPpg::ClassRecord());
}

std::span<const CLSID> ControlPropertyPages() {
  static constexpr CLSID kPages[] = {kCLSID_RiVizPropPage, kCLSID_RiVizLayoutsPpg,
                                     kCLSID_RiVizFieldTypesPpg, kCLSID_RiVizFiltersPpg};
  // The array is static, so the returned span stays valid after the call.
  return kPages;
}

const CLSID* PageOfControlProperty(const char* name) {
  // A null name counts as empty and gives null; matching is case-sensitive, so "filters" finds
  // nothing.
  std::string_view property = name ? name : "";
  if (property == "FullName") return &kCLSID_RiVizPropPage;
  if (property == "Filters") return &kCLSID_RiVizFiltersPpg;
  return nullptr;
}

}  // namespace riviz
