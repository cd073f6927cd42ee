// The property pages' dialogs: every control inside its dialog, control ids unique, and the lookups.
#include "resources/dialog_resources.h"

#include <gtest/gtest.h>

#include <set>

namespace riviz {
namespace {

// Loads each dialog that DialogIds lists and checks its geometry and ids, then looks up single
// controls in the filters page. Positions count from the dialog's corner, and a control may touch
// the right or bottom edge but not cross it.
TEST(DialogResources, ControlsLieInsideTheirDialogWithUniqueIds) {
  ASSERT_EQ(DialogIds().size(), 4u);
  for (DialogId id : DialogIds()) {
    SCOPED_TRACE(id);
    std::optional<DialogResource> dialog = LoadDialog(id);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->width, 250);
    EXPECT_EQ(dialog->height, 110);
    std::set<std::int32_t> ids;
    for (const DialogControl& control : dialog->controls) {
      SCOPED_TRACE(control.id);
      EXPECT_GE(control.x, 0);
      EXPECT_GE(control.y, 0);
      EXPECT_LE(control.x + control.width, dialog->width);
      EXPECT_LE(control.y + control.height, dialog->height);
      // Static controls may share kStaticId, so they are left out of the uniqueness check; for
      // other ids a repeat makes insert report false.
      if (control.id != kStaticId) {
        EXPECT_TRUE(ids.insert(control.id).second);
      }
    }
  }
  // An id that belongs to no dialog gives an empty result.
  EXPECT_FALSE(LoadDialog(1));
}

TEST(DialogResources, FiltersListStartsDisabled) {
  std::optional<DialogResource> dialog = LoadDialog(IDD_PROPPAGE_FILTERS);
  ASSERT_TRUE(dialog);
  const DialogControl* list = dialog->Find(IDC_FILTER_LAYOUTS);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->kind, DialogControlKind::kListBox);
  // The mask limits the comparison to these three styles; others may be set without failing the
  // test.
  EXPECT_EQ(list->style & (kStyleSorted | kStyleExtendedSelection | kStyleDisabled),
            kStyleSorted | kStyleExtendedSelection | kStyleDisabled);
  EXPECT_EQ(dialog->Find(IDC_FILTER_ENABLE)->text,
            "Filter out everything except Entries of the Layout Types selected below");
  // An id that this dialog lacks yields a null pointer.
  EXPECT_EQ(dialog->Find(IDC_TREE_CONTEXT), nullptr);
}

}  // namespace
}  // namespace riviz
