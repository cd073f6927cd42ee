// SheetWidget on the control's own pages and a fresh tree, driven through its Qt widgets as a user would: Apply follows the pages' changes and applying reaches the control.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <vector>

#include "platform/property_browsing.h"
#include "platform/property_sheet.h"
#include "tests/riviz-designer/offscreen_app.h"
#include "tests/support/model_tree.h"
#include "tools/riviz-designer/sheet_widget.h"

namespace riviz::testing {
namespace {

using designer::SheetWidget;

// Drives a SheetWidget through its Qt child widgets, on the pages that the control itself names.
// Each test sets a property on the control, opens the sheet on it, works the widgets as a user
// would and then reads the property back from the control. The PropertySheet is declared outside
// the block that holds the window, so it outlives the window and can still be checked once the
// window is gone.
class SheetWidgetTest : public ModelTree {
 protected:
  // The sheet of the pages the control names, open on the control.
  void OpenSheet(PropertySheet& sheet) {
    // An ASSERT ends only this helper, so tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop
    // as well.
    Ref<ISpecifyPropertyPages> specify = QueryRef<ISpecifyPropertyPages>(control());
    ASSERT_TRUE(specify);
    std::vector<CLSID> pages;
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(sheet.AddPages(pages), S_OK);
    IDispatch* objects[] = {control()};
    ASSERT_EQ(sheet.Open(objects), S_OK);
  }

  void SetControl(const char* property, const std::string& text) {
    ASSERT_EQ(LatePut(control(), property, Variant(text)).hr, S_OK) << property;
  }
  std::string ControlText(const char* property) { return LateGet(control(), property).text(); }

  // Compares the whole text, the mnemonic ampersand included: "&Apply" and "OK" are found, "Apply"
  // is not. Gives null when no button matches.
  static QPushButton* Button(QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
    return nullptr;
  }
};

TEST_F(SheetWidgetTest, ChoosingATreeItemEnablesApplyAndApplyingMovesTheControl) {
  SetControl("FullName", kFull);
  PropertySheet sheet;
  ASSERT_NO_FATAL_FAILURE(OpenSheet(sheet));
  int applied = 0;
  {
    SheetWidget window(sheet);
    // Returns true on each call, as the count is at least 1 by then; the count itself shows that
    // one click gives one call.
    window.on_applied = [&] { return ++applied > 0; };
    QPushButton* apply = Button(window, "&Apply");
    ASSERT_TRUE(apply);
    EXPECT_FALSE(apply->isEnabled());

    auto* tree = window.page_widget(0)->findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    tree->topLevelItem(0)->setExpanded(true);
    Settle();
    QTreeWidgetItem* acme = tree->topLevelItem(0);
    ASSERT_EQ(acme->childCount(), 1);
    EXPECT_EQ(acme->child(0)->text(0), "O=Acme");
    tree->setCurrentItem(acme->child(0));
    Settle();
    EXPECT_TRUE(apply->isEnabled());

    apply->click();
    Settle();
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(apply->isEnabled());
    // The chosen name is added below the starting one, and is read from the control, not from the
    // page.
    EXPECT_EQ(ControlText("FullName"), std::string(kFull) + "\\O=Acme");
  }
}

TEST_F(SheetWidgetTest, FiltersTabOpensOnFirstShowingAndOkAppliesTheChoice) {
  SetControl("FullName", std::string(kFull) + "\\O=Acme");
  PropertySheet sheet;
  ASSERT_NO_FATAL_FAILURE(OpenSheet(sheet));
  bool closed = false;
  {
    SheetWidget window(sheet);
    window.on_closed = [&] { closed = true; };
    auto* list = window.page_widget(3)->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 0);  // not opened before it is shown

    window.findChild<QTabWidget*>()->setCurrentIndex(3);
    Settle();
    EXPECT_EQ(sheet.current_page(), 3u);
    ASSERT_GT(list->count(), 2);
    // The list is filled by now but stays disabled until the check box is clicked.
    EXPECT_FALSE(list->isEnabled());

    window.page_widget(3)->findChild<QCheckBox*>()->click();
    Settle();
    ASSERT_TRUE(list->isEnabled());
    const QList<QListWidgetItem*> users = list->findItems("User", Qt::MatchExactly);
    const QList<QListWidgetItem*> aliases = list->findItems("Alias", Qt::MatchExactly);
    ASSERT_EQ(users.size(), 1);
    ASSERT_EQ(aliases.size(), 1);
    // User is selected before Alias, yet the property must read "Alias,User": the result does not
    // follow the order of selection.
    users.front()->setSelected(true);
    aliases.front()->setSelected(true);
    Settle();
    EXPECT_TRUE(Button(window, "&Apply")->isEnabled());

    // Apply is enabled but not clicked, so OK has to carry the change to the control as well as
    // close the sheet.
    Button(window, "OK")->click();
    Settle();
  }
  EXPECT_TRUE(closed);
  EXPECT_FALSE(sheet.open());
  EXPECT_EQ(ControlText("Filters"), "Alias,User");
}

}  // namespace
}  // namespace riviz::testing
