// The Qt renderers of the dialog control models, in-process under the offscreen platform: the user's actions in the widgets reach the models, and the models' state is what the widgets show.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QImage>
#include <QRadioButton>
#include <QWidget>
#include <vector>

#include "platform/image_list.h"
#include "tests/riviz-designer/offscreen_app.h"
#include "tools/riviz-designer/image_pixmaps.h"
#include "tools/riviz-designer/renderers.h"

namespace riviz::designer {
namespace {

using riviz::testing::Settle;

// Drives real Qt widgets against the control models they draw and checks both directions. A test
// builds a model, hangs a counting or recording handler on it, wraps it in a renderer and then
// acts on the widget or on the model. Drawing may be queued, so Settle runs the event loop before
// the results are read. The handler counts show whether a change was reported as the user's or
// merely drawn.
class RenderersTest : public ::testing::Test {
 protected:
  // As a fixture member it outlives the renderers, which are locals of the test bodies.
  QWidget parent_;
};

TEST_F(RenderersTest, TreeExpansionFillsTheLevelAndChoosingSelects) {
  TreeView tree(1, {true, true, true});
  const TreeItem top = tree.InsertItem(kRootItem, "ACME", 0, true);
  int expansions = 0;
  // The page's handler fills the level on the first expansion only.
  tree.on_item_expanding = [&](TreeItem item) {
    ++expansions;
    tree.InsertItem(item, "O=Acme", 0, false);
    tree.InsertItem(item, "O=Beta", 0, true);
  };
  std::vector<TreeItem> chosen;
  tree.on_selection_changed = [&](TreeItem item) { chosen.push_back(item); };
  TreeRenderer renderer(tree, &parent_);
  QTreeWidget* view = renderer.widget();
  ASSERT_EQ(view->topLevelItemCount(), 1);
  QTreeWidgetItem* acme = view->topLevelItem(0);
  EXPECT_EQ(acme->text(0), "ACME");
  // The item has no children yet, but it was inserted as having some, so the expand button must
  // show; otherwise the user could never ask for them.
  EXPECT_EQ(acme->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

  acme->setExpanded(true);  // as a double-click or the button does
  Settle();
  EXPECT_EQ(expansions, 1);
  EXPECT_TRUE(tree.IsExpanded(top));
  // Fetched again because drawing the new level may have replaced the widget's items, leaving the
  // earlier pointer stale.
  acme = view->topLevelItem(0);
  ASSERT_EQ(acme->childCount(), 2);
  EXPECT_TRUE(acme->isExpanded());
  EXPECT_EQ(acme->child(1)->text(0), "O=Beta");
  // Inserted without children, so no button is offered.
  EXPECT_EQ(acme->child(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

  view->setCurrentItem(acme->child(1));
  Settle();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(tree.Text(tree.selection()), "O=Beta");
  EXPECT_EQ(view->currentItem()->text(0), "O=Beta");

  // Closing and opening again must not call the handler a second time; if it did, its two
  // insertions would make four children.
  view->topLevelItem(0)->setExpanded(false);
  view->topLevelItem(0)->setExpanded(true);
  Settle();
  EXPECT_EQ(expansions, 1);
  EXPECT_EQ(view->topLevelItem(0)->childCount(), 2);
}

TEST_F(RenderersTest, ListBoxSelectionGoesToTheModelUnlessItIsDisabled) {
  ListBox list(2, {true, true});
  for (const char* text : {"User", "Group", "Alias"}) list.AddString(text);
  int changes = 0;
  list.on_selection_changed = [&] { ++changes; };
  ListBoxRenderer renderer(list, &parent_);
  QListWidget* view = renderer.widget();
  ASSERT_EQ(view->count(), 3);
  EXPECT_EQ(view->item(0)->text(), "Alias");  // the model's sorted order

  // The model sorts the texts to Alias, Group, User, so rows 0 and 2 are Alias and User. Each
  // selection counts as one change.
  view->item(0)->setSelected(true);
  view->item(2)->setSelected(true);
  Settle();
  EXPECT_EQ(list.SelectedIndexes(), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(changes, 2);

  list.Enable(false);
  Settle();
  EXPECT_FALSE(view->isEnabled());
  // Qt lets code select in a disabled widget, so this reaches the model's refusal. The view must
  // then drop the row again to match the model.
  view->item(1)->setSelected(true);  // a selection the disabled model refuses
  Settle();
  EXPECT_EQ(list.SelectedIndexes(), (std::vector<std::int32_t>{0, 2}));
  EXPECT_FALSE(view->item(1)->isSelected());

  // Index -1 addresses all rows at once, so with false it clears the whole selection.
  list.SetSel(-1, false);  // the page's own change, drawn without a notification
  Settle();
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(view->selectedItems().isEmpty());
}

TEST_F(RenderersTest, ButtonsAndDropDownForwardTheUsersChoice) {
  CheckBox box(3, "Filter");
  int clicks = 0;
  box.on_clicked = [&] { ++clicks; };
  CheckBoxRenderer check(box, &parent_);
  // click() toggles the box and emits the signals of a real click, unlike setChecked.
  check.widget()->click();
  Settle();
  EXPECT_TRUE(box.checked());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(check.widget()->isChecked());

  RadioButtons group({{4, "All"}, {5, "Required"}});
  std::vector<std::int32_t> clicked;
  group.on_clicked = [&](std::int32_t id) { clicked.push_back(id); };
  RadioRenderer radios(group, &parent_);
  QRadioButton* all = radios.Button(4, &parent_);
  QRadioButton* required = radios.Button(5, &parent_);
  // Asking again for an id returns the existing button, so a page can fetch it repeatedly without
  // creating duplicates.
  EXPECT_EQ(radios.Button(4, &parent_), all);
  EXPECT_FALSE(all->isChecked() || required->isChecked());
  required->click();
  Settle();
  EXPECT_EQ(clicked, (std::vector<std::int32_t>{5}));
  EXPECT_TRUE(group.IsChecked(5));
  // Set on the model's side this time: the view has to move the mark from one button to the other.
  group.Check(4);  // the page's, drawn
  Settle();
  EXPECT_TRUE(all->isChecked());
  EXPECT_FALSE(required->isChecked());

  DropDownList layouts(6);
  layouts.AddString("Alias");
  layouts.AddString("User");
  layouts.SetCurSel(0);
  int picks = 0;
  layouts.on_selection_changed = [&] { ++picks; };
  DropDownRenderer drop(layouts, &parent_);
  EXPECT_EQ(drop.widget()->currentText(), "Alias");
  drop.widget()->setCurrentIndex(1);
  // Qt emits activated for a user's choice and not for setCurrentIndex, so the test sends it by
  // hand. The two steps together must count as one pick.
  emit drop.widget()->activated(1);
  Settle();
  EXPECT_EQ(layouts.cur_sel(), 1);
  EXPECT_EQ(picks, 1);
}

TEST_F(RenderersTest, ReportRowsColumnsAndTheUsersRow) {
  ListView fields(7, {true, false});
  fields.InsertColumn({"Field Name", 120});
  fields.InsertColumn({"Field Type", 80});
  fields.InsertItem("Surname");
  // Row 0, column 1; column 0 holds the text given to InsertItem.
  fields.SetItemText(0, 1, "String");
  fields.InsertItem("Title");
  int changes = 0;
  fields.on_selection_changed = [&] { ++changes; };
  ReportRenderer renderer(fields, &parent_);
  QTreeWidget* view = renderer.widget();
  EXPECT_EQ(view->headerItem()->text(1), "Field Type");
  EXPECT_EQ(view->columnWidth(0), 120);
  ASSERT_EQ(view->topLevelItemCount(), 2);
  EXPECT_EQ(view->topLevelItem(0)->text(1), "String");
  view->topLevelItem(1)->setSelected(true);
  Settle();
  // The row selected in the widget arrives in the model as its index, with one notice.
  EXPECT_EQ(fields.SelectedRows(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(changes, 1);
}

TEST_F(RenderersTest, MaskColourBecomesTransparent) {
  // Images are 2 by 1 pixels, so the strip of 4 by 1 added below splits into two. Its first and
  // last pixels have the mask colour: pixel 0 of the first image and pixel 1 of the second.
  ImageList images(2, 1);
  const std::uint32_t pixels[] = {0xFFFFFF, 0x102030, 0x405060, 0xFFFFFF};
  ASSERT_EQ(images.Add(4, 1, pixels, 0xFFFFFFu), 0);
  const std::vector<QPixmap> pixmaps = PixmapsOf(images);
  ASSERT_EQ(pixmaps.size(), 2u);
  const QImage first = pixmaps[0].toImage();
  const QImage second = pixmaps[1].toImage();
  EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
  // Pixels of other colours keep their value and gain full alpha: 0x102030 becomes 0xFF102030.
  EXPECT_EQ(first.pixel(1, 0), 0xFF102030u);
  EXPECT_EQ(second.pixel(0, 0), 0xFF405060u);
  EXPECT_EQ(qAlpha(second.pixel(1, 0)), 0);
}

}  // namespace
}  // namespace riviz::designer
