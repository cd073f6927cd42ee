// CRiVizFiltersPpg: the tree's layouts in the list, and the Filters text of the selection.
#include "pages/riviz_filters_ppg.h"

#include <string_view>

#include "automation/dispatch_error.h"
#include "directory/dir_context.h"
#include "directory/full_name.h"
#include "pages/schema_reads.h"
#include "resources/dialog_resources.h"
#include "resources/string_table.h"

namespace riviz {

ClassInfo CRiVizFiltersPpg::ClassRecord() {
  // This page's ProgID has always begun with "RiViz.".
  ClassInfo info{"CRiVizFiltersPpg", kCLSID_RiVizFiltersPpg, "RiViz.CRiVizFiltersPpg",
                 [] { return Ref<IDispatch>(Create()); }};
  info.user_type_name = LoadString(IDS_PPG_FILTERS).value_or("").data();
  info.property_page = true;
  return info;
}

Ref<CRiVizFiltersPpg> CRiVizFiltersPpg::Create() { return MakeRef<CRiVizFiltersPpg>(); }

CRiVizFiltersPpg::CRiVizFiltersPpg()
    : PropertyPage({std::string(LoadString(IDS_PPG_FILTERS_CAPTION).value_or("")),
                    IDD_PROPPAGE_FILTERS, 250, 110}),
      list_(IDC_FILTER_LAYOUTS, {true, true}),
      check_(IDC_FILTER_ENABLE,
             std::string(LoadDialog(IDD_PROPPAGE_FILTERS)->Find(IDC_FILTER_ENABLE)->text)) {
  AddControl(check_);
  AddControl(list_);
  list_.Enable(false);
  check_.on_clicked = [this] { OnCheckClicked(); };
  list_.on_selection_changed = [this] { OnSelectionChanged(); };
}

CRiVizFiltersPpg::~CRiVizFiltersPpg() = default;

void CRiVizFiltersPpg::DoDataExchange(bool saving) { ExchangeText(saving, "Filters", &filters_); }

void CRiVizFiltersPpg::OnInitDialog() {
  tree_ = FullName(GetTextProperty("FullName").value_or("")).Tree();
  list_changed_ = false;
  check_.SetCheck(false);
  list_.Enable(false);
  FillList();
  if (filters_.empty()) return;
  check_.SetCheck(true);
  list_.Enable(true);
  std::string_view rest = filters_;
  while (true) {
    std::size_t comma = rest.rfind(',');
    std::string_view part = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    std::int32_t index = list_.FindStringExact(part);
    if (index >= 0) list_.SetSel(index, true);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(0, comma);
  }
}

void CRiVizFiltersPpg::FillList() {
  list_.ResetContent();
  try {
    DirContext context(FullName(tree_, ""));
    // Not reported: the list keeps the names read so far.
    static_cast<void>(ReadLayoutNames(context.handle(), true,
                                      [this](const char* name) { list_.AddString(name); }));
  } catch (const DispatchError&) {
    // No context for the tree: the list stays empty.
  }
}

void CRiVizFiltersPpg::OnCheckClicked() {
  list_.Enable(check_.checked());
  if (check_.checked()) return;
  list_.SetSel(-1, false);
  // Clearing the box empties the property, so it is a change to apply when there was a filter.
  if (filters_.empty()) return;
  filters_.clear();
  SetModifiedFlag();
}

void CRiVizFiltersPpg::OnSelectionChanged() {
  std::string text;
  for (std::int32_t index : list_.SelectedIndexes()) {
    if (!text.empty()) text += ',';
    text += list_.Text(index);
  }
  filters_ = std::move(text);
  list_changed_ = true;
  SetModifiedFlag();
}

}  // namespace riviz
