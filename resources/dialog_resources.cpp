// The property pages' dialogs as data, and their lookup by id.
#include "resources/dialog_resources.h"

#include <iterator>

namespace riviz {
namespace {

using K = DialogControlKind;

// Holds four property pages as constant arrays and finds a page by dialog id, then a control
// within it by control id. LoadDialog copies out only a small record; its span and the pointers
// Find returns still refer to the static arrays here, so they outlive the copy.
constexpr DialogControl kTreeContext[] = {
    {K::kLabel, kStaticId, "Double-click desired tree and select context:", 7, 7, 236, 8},
    {K::kTreeView, IDC_TREE_CONTEXT, "", 7, 18, 236, 85,
     kStyleHasButtons | kStyleHasLines | kStyleLinesAtRoot},
};

// The radio buttons must stay adjacent, with kStyleGroup on the first, to form one exclusive
// group. Right edges meet at 7 + 236 = 60 + 183 = 243, leaving a margin of 7 in the width of 250.
constexpr DialogControl kLayouts[] = {
    {K::kLabel, kStaticId, "Layout Name:", 7, 9, 50, 8},
    {K::kDropDownList, IDC_LAYOUT_NAMES, "", 60, 7, 183, 80},
    {K::kLabel, kStaticId, "Field Descriptions:", 7, 25, 70, 8},
    {K::kRadioButton, IDC_FIELDS_ALL, "All", 90, 24, 40, 10, kStyleGroup},
    {K::kRadioButton, IDC_FIELDS_REQUIRED, "Required", 135, 24, 50, 10},
    {K::kListView, IDC_LAYOUT_FIELDS, "", 7, 37, 236, 66, kStyleReport | kStyleSingleSelection},
};

constexpr DialogControl kFieldTypes[] = {
    {K::kLabel, kStaticId, "Field Types:", 7, 7, 100, 8},
    {K::kListView, IDC_FIELD_TYPES, "", 7, 18, 236, 85,
     kStyleReport | kStyleSingleSelection | kStyleSortAscending},
};

constexpr DialogControl kFilters[] = {
    {K::kCheckBox, IDC_FILTER_ENABLE,
     "Filter out everything except Entries of the Layout Types selected below", 7, 7, 236, 10},
    {K::kListBox, IDC_FILTER_LAYOUTS, "", 7, 20, 236, 83,
     kStyleSorted | kStyleExtendedSelection | kStyleDisabled},
};

constexpr DialogResource kDialogs[] = {
    {IDD_PROPPAGE_TREE_CONTEXT, 250, 110, kTreeContext},
    {IDD_PROPPAGE_LAYOUTS, 250, 110, kLayouts},
    {IDD_PROPPAGE_FIELD_TYPES, 250, 110, kFieldTypes},
    {IDD_PROPPAGE_FILTERS, 250, 110, kFilters},
};

// Kept in step with kDialogs by hand: the assertion compares only the lengths, not the ids or
// their ascending order.
constexpr DialogId kIds[] = {IDD_PROPPAGE_TREE_CONTEXT, IDD_PROPPAGE_LAYOUTS,
                             IDD_PROPPAGE_FIELD_TYPES, IDD_PROPPAGE_FILTERS};
static_assert(std::size(kIds) == std::size(kDialogs));

}  // namespace

const DialogControl* DialogResource::Find(std::int32_t control_id) const {
  // The first match wins, so kStaticId, which the labels share, yields the page's first label.
  for (const DialogControl& control : controls) {
    if (control.id == control_id) return &control;
  }
  return nullptr;
}

std::optional<DialogResource> LoadDialog(DialogId id) {
  for (const DialogResource& dialog : kDialogs) {
    if (dialog.id == id) return dialog;
  }
  return std::nullopt;
}

std::span<const DialogId> DialogIds() { return kIds; }

}  // namespace riviz
