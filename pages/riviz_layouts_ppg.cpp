// CRiVizLayoutsPpg: the tree's layouts, its field types' type names, and the fields of the chosen layout.
#include "pages/riviz_layouts_ppg.h"

#include <cstdint>
#include <set>
#include <string_view>

#include "automation/ascii.h"
#include "automation/dispatch_error.h"
#include "dircli/include/kr_dircli.h"
#include "directory/dir_context.h"
#include "directory/full_name.h"
#include "pages/schema_reads.h"
#include "resources/dialog_resources.h"
#include "resources/string_table.h"
#include "schema/kr_layout_definition.h"
#include "schema/kr_syntax_ids.h"

namespace riviz {

// Browses the layouts of one tree and the fields of the chosen layout. OnInitDialog reads the tree
// name, builds the map of field type names, fills the layout list and then the field list. Later
// changes of layout or of the "All"/"Required" choice run FillFields again, which rereads the
// layout's definition but reuses the map. Directory errors are swallowed at each step, leaving the
// page with what it has.
ClassInfo CRiVizLayoutsPpg::ClassRecord() {
  ClassInfo info{"CRiVizLayoutsPpg", kCLSID_RiVizLayoutsPpg, "RiVizLib.CRiVizLayoutsPpg",
                 [] { return Ref<IDispatch>(Create()); }};
  info.user_type_name = LoadString(IDS_PPG_LAYOUTS).value_or("").data();
  info.property_page = true;
  return info;
}

Ref<CRiVizLayoutsPpg> CRiVizLayoutsPpg::Create() { return MakeRef<CRiVizLayoutsPpg>(); }

CRiVizLayoutsPpg::CRiVizLayoutsPpg()
    : PropertyPage({std::string(LoadString(IDS_PPG_LAYOUTS_CAPTION).value_or("")),
                    IDD_PROPPAGE_LAYOUTS, 250, 110}),
      layouts_(IDC_LAYOUT_NAMES),
      which_({{IDC_FIELDS_ALL, "All"}, {IDC_FIELDS_REQUIRED, "Required"}}),
      fields_(IDC_LAYOUT_FIELDS, {true, false}) {
  AddControl(layouts_);
  AddControl(which_);
  AddControl(fields_);
  layouts_.on_selection_changed = [this] { FillFields(); };
  which_.on_clicked = [this](std::int32_t) { FillFields(); };
}

CRiVizLayoutsPpg::~CRiVizLayoutsPpg() = default;

void CRiVizLayoutsPpg::OnInitDialog() {
  tree_ = FullName(GetTextProperty("FullName").value_or("")).Tree();
  // The map must be ready before FillFields runs: AddRow looks up each type once, as it inserts
  // the row, and does not come back to fill it in later.
  BuildTypeMap();
  FillLayouts();
  if (fields_.columns().empty()) {
    fields_.InsertColumn({"Field Name", 180, ListView::Align::kLeft});
    fields_.InsertColumn({"Field Type", 150, ListView::Align::kLeft});
  }
  which_.Check(IDC_FIELDS_ALL);
  FillFields();
}

void CRiVizLayoutsPpg::BuildTypeMap() {
  type_names_.clear();
  try {
    DirContext context(FullName(tree_, ""));
    // Not reported: fields whose type was not read show no type.
    static_cast<void>(ReadFieldTypeDefs(
        context.handle(), [this](const char* name, const KrFieldTypeDefRecord& def) {
          // Keys are lowered here and again in AddRow, so a layout that writes "surname" still
          // finds the type stored for "Surname".
          type_names_[ascii::Lowered(name)] = TypeName(SyntaxOf(def));
        }));
  } catch (const DispatchError&) {
    // No context for the tree: no type is known.
  }
}

void CRiVizLayoutsPpg::FillLayouts() {
  layouts_.ResetContent();
  try {
    DirContext context(FullName(tree_, ""));
    // Not reported: the list keeps the names read so far.
    static_cast<void>(ReadLayoutNames(context.handle(), false,
                                      [this](const char* name) { layouts_.AddString(name); }));
  } catch (const DispatchError&) {
    // No context for the tree: the list stays empty.
  }
  if (layouts_.count() > 0) layouts_.SetCurSel(0);
}

void CRiVizLayoutsPpg::AddRow(const std::string& field) {
  std::int32_t row = fields_.InsertItem(field);
  auto type = type_names_.find(ascii::Lowered(field));
  if (type != type_names_.end()) fields_.SetItemText(row, 1, type->second);
}

void CRiVizLayoutsPpg::FillFields() {
  fields_.DeleteAllItems();
  std::string layout(layouts_.SelectedText());
  // No layout is selected when the tree gave none; the field list then stays empty.
  if (layout.empty()) return;
  LayoutDefinition definition;
  try {
    definition = ReadLayoutDefinition(FullName(tree_, ""), layout);
  } catch (const DispatchError&) {
    return;  // not reported: the list stays empty
  }
  if (!definition.found) return;
  // Lowered names of the naming fields, so the mandatory loop can leave them out whatever their
  // case. With naming "CN" and mandatory "Object Class", "cn", "Surname", only "Surname" gets a
  // row.
  std::set<std::string> naming;
  for (const std::string& field : definition.lists[LayoutDefinition::kNaming]) {
    naming.insert(ascii::Lowered(field));
  }
  for (const std::string& field : definition.lists[LayoutDefinition::kMandatory]) {
    if (naming.count(ascii::Lowered(field)) || EqualsIgnoreCase(field, "Object Class")) continue;
    AddRow(field);
  }
  // With "Required" chosen the rows end here; with "All" the optional fields are added too.
  if (!which_.IsChecked(IDC_FIELDS_ALL)) return;
  for (const std::string& field : definition.lists[LayoutDefinition::kOptional]) AddRow(field);
}

}  // namespace riviz
