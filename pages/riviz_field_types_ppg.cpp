// CRiVizFieldTypesPpg: one row per field type of the tree.
#include "pages/riviz_field_types_ppg.h"

#include <cstdint>

#include "dircli/include/kr_dircli.h"
#include "directory/dir_context.h"
#include "directory/dir_error.h"
#include "directory/full_name.h"
#include "pages/schema_reads.h"
#include "resources/dialog_resources.h"
#include "resources/string_table.h"
#include "schema/kr_syntax_ids.h"

namespace riviz {

// Shows the field type definitions of one directory tree in a list. The constructor only registers
// the list control; OnInitDialog takes the tree from the control's FullName, makes the columns and
// calls FillList, which empties the list and reads the directory afresh. tree_ must be set before
// FillList, because the context is built from it.
ClassInfo CRiVizFieldTypesPpg::ClassRecord() {
  ClassInfo info{"CRiVizFieldTypesPpg", kCLSID_RiVizFieldTypesPpg, "RiVizLib.CRiVizFieldTypesPpg",
                 [] { return Ref<IDispatch>(Create()); }};
  info.user_type_name = LoadString(IDS_PPG_FIELD_TYPES).value_or("").data();
  info.property_page = true;
  return info;
}

Ref<CRiVizFieldTypesPpg> CRiVizFieldTypesPpg::Create() { return MakeRef<CRiVizFieldTypesPpg>(); }

CRiVizFieldTypesPpg::CRiVizFieldTypesPpg()
    : PropertyPage({std::string(LoadString(IDS_PPG_FIELD_TYPES_CAPTION).value_or("")),
                    IDD_PROPPAGE_FIELD_TYPES, 250, 110}),
      list_(IDC_FIELD_TYPES, {true, true}) {
  AddControl(list_);
}

CRiVizFieldTypesPpg::~CRiVizFieldTypesPpg() = default;

void CRiVizFieldTypesPpg::OnInitDialog() {
  tree_ = FullName(GetTextProperty("FullName").value_or("")).Tree();
  // Opening the page again keeps the columns it made the first time.
  if (list_.columns().empty()) {
    list_.InsertColumn({"Field Name", 130, ListView::Align::kLeft});
    list_.InsertColumn({"Field Type Name", 100, ListView::Align::kLeft});
    list_.InsertColumn({"Syntax Name", 100, ListView::Align::kLeft});
  }
  FillList();
}

void CRiVizFieldTypesPpg::FillList() {
  list_.DeleteAllItems();
  DirContext context(FullName(tree_, ""));
  // Rows are added from inside the read, one per definition, and CheckDir then turns a failing
  // result into the error the caller sees.
  CheckDir(ReadFieldTypeDefs(context.handle(),
                             [this](const char* name, const KrFieldTypeDefRecord& def) {
                               // The list is sorted, so the new row can land anywhere; the other
                               // columns must use the index returned here, not a running count.
                               std::int32_t row = list_.InsertItem(name);
                               list_.SetItemText(row, 1, TypeName(SyntaxOf(def)));
                               list_.SetItemText(row, 2, SyntaxName(SyntaxOf(def)));
                             }));
}

}  // namespace riviz
