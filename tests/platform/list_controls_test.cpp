// The list view, list box, drop-down list, check box and radio button models: order, selection and which actions notify.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/check_box.h"
#include "platform/drop_down_list.h"
#include "platform/list_box.h"
#include "platform/list_view.h"
#include "platform/radio_buttons.h"

namespace riviz {
namespace {

TEST(ListView, SortedRowsKeepTheirOtherColumnsAndSelectionFollowsItsRow) {
  ListView list(216, {true, true});
  list.InsertColumn({"Field Name", 130, ListView::Align::kLeft});
  list.InsertColumn({"Field Type Name", 100, ListView::Align::kLeft});
  // InsertItem returns the row where the item landed, which sorting makes differ from the
  // insertion order: "Surname" and "cn" both get row 0, "Object Class" gets 1 and "Age" gets 0.
  // The second column must therefore be set through the returned row.
  for (const char* name : {"Surname", "cn", "Object Class", "Age"}) {
    std::int32_t row = list.InsertItem(name);
    ASSERT_TRUE(list.SetItemText(row, 1, std::string(name) + "-type"));
  }
  // The order ignores case; by character code "cn" would come after "Surname".
  EXPECT_EQ(list.ColumnTexts(0),
            (std::vector<std::string>{"Age", "cn", "Object Class", "Surname"}));
  EXPECT_EQ(list.ItemText(1, 1), "cn-type");
  EXPECT_FALSE(list.SetItemText(0, 2, "no such column"));
  EXPECT_FALSE(list.SetItemText(4, 0, "no such row"));

  int notices = 0;
  list.on_selection_changed = [&] { ++notices; };
  // Selecting from code is silent, while UserSelect stands for the user's action and notifies.
  list.Select(1);
  EXPECT_EQ(notices, 0);
  list.UserSelect(3);
  EXPECT_EQ(list.SelectedRows(), (std::vector<std::int32_t>{3}));  // single selection
  EXPECT_EQ(notices, 1);
  list.InsertItem("Aaa");
  // "Aaa" sorts to row 0 and pushes "Surname" from 3 to 4, and the selection moves with it.
  EXPECT_EQ(list.SelectedRows(), (std::vector<std::int32_t>{4}));
  EXPECT_EQ(list.ItemText(4, 0), "Surname");
  list.DeleteAllItems();
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_EQ(list.columns().size(), 2u);
}

TEST(ListView, UnsortedRowsKeepTheirOrder) {
  ListView list(218, {});
  list.InsertColumn({"Field Name", 180});
  for (const char* name : {"b", "a", "c"}) list.InsertItem(name);
  // With default options rows stay in the order they were inserted.
  EXPECT_EQ(list.ColumnTexts(0), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(ListBox, SortedExtendedSelectionAndTheUserSide) {
  ListBox box(221, {true, true});
  for (const char* name : {"User", "group", "Alias", "Country"}) box.AddString(name);
  ASSERT_EQ(box.count(), 4);
  EXPECT_EQ(box.Text(0), "Alias");
  EXPECT_EQ(box.Text(2), "group");
  // The search ignores case but needs the whole string, so "Use" does not find "User".
  EXPECT_EQ(box.FindStringExact("USER"), 3);
  EXPECT_EQ(box.FindStringExact("Use"), -1);

  int notices = 0;
  box.on_selection_changed = [&] { ++notices; };
  box.SetSel(3, true);
  box.SetSel(0, true);
  // In extended mode SetSel adds to the selection, and the indexes come back ascending although 3
  // was set first.
  EXPECT_EQ(box.SelectedIndexes(), (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(notices, 0);
  // The user's selection replaces the old one as a whole, with one notice for the whole change.
  EXPECT_TRUE(box.UserSetSelection({1, 2}));
  EXPECT_EQ(box.SelectedIndexes(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(notices, 1);
  // One index out of range refuses the whole set; 1 is not selected on its own.
  EXPECT_FALSE(box.UserSetSelection({1, 9}));
  box.Enable(false);
  EXPECT_FALSE(box.UserSetSelection({0}));
  EXPECT_EQ(box.SelectedIndexes(), (std::vector<std::int32_t>{1, 2}));
  // Index -1 addresses every item. Code can still clear the selection while the box is disabled,
  // and does so without a notice.
  box.SetSel(-1, false);
  EXPECT_TRUE(box.SelectedIndexes().empty());
  EXPECT_EQ(notices, 1);
}

TEST(ListBox, SingleSelectionKeepsOne) {
  ListBox box(1, {});
  for (const char* name : {"b", "a"}) box.AddString(name);
  EXPECT_EQ(box.Text(0), "b");
  box.SetSel(0, true);
  // With single selection, setting item 1 drops item 0 instead of adding to it.
  box.SetSel(1, true);
  EXPECT_EQ(box.SelectedIndexes(), (std::vector<std::int32_t>{1}));
  EXPECT_FALSE(box.UserSetSelection({0, 1}));
}

TEST(DropDownList, ChoiceAndNotice) {
  DropDownList list(212);
  for (const char* name : {"User", "Alias"}) list.AddString(name);
  int notices = 0;
  list.on_selection_changed = [&] { ++notices; };
  EXPECT_EQ(list.cur_sel(), -1);
  EXPECT_EQ(list.SelectedText(), "");
  list.SetCurSel(0);
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(list.UserSelect(1));
  EXPECT_EQ(list.SelectedText(), "Alias");
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(list.UserSelect(2));
  // -1 is what cur_sel reports for no choice, but the user cannot pick it.
  EXPECT_FALSE(list.UserSelect(-1));
  list.ResetContent();
  EXPECT_EQ(list.cur_sel(), -1);
}

TEST(CheckBoxAndRadioButtons, ClicksNotifyAndSettingDoesNot) {
  CheckBox box(220, "Filter");
  int clicks = 0;
  box.on_clicked = [&] { ++clicks; };
  box.SetCheck(true);
  EXPECT_EQ(clicks, 0);
  // A click toggles the mark, so the box set from code above ends up unchecked.
  EXPECT_TRUE(box.Click());
  EXPECT_FALSE(box.checked());
  EXPECT_EQ(clicks, 1);
  box.Enable(false);
  EXPECT_FALSE(box.Click());
  EXPECT_FALSE(box.checked());

  RadioButtons radios({{213, "All"}, {214, "Required"}});
  std::vector<std::int32_t> clicked;
  radios.on_clicked = [&](std::int32_t id) { clicked.push_back(id); };
  // The group goes by the id of its first button.
  EXPECT_EQ(radios.id(), 213);
  EXPECT_TRUE(radios.HasControlId(214));
  EXPECT_FALSE(radios.HasControlId(215));
  EXPECT_TRUE(radios.Check(213));
  EXPECT_TRUE(radios.Click(214));
  EXPECT_TRUE(radios.Click(214));
  EXPECT_FALSE(radios.Click(215));
  EXPECT_TRUE(radios.IsChecked(214));
  EXPECT_FALSE(radios.IsChecked(213));
  // The second click on 214 notifies although it was already checked; Check(213) and the refused
  // click on 215 leave no entry.
  EXPECT_EQ(clicked, (std::vector<std::int32_t>{214, 214}));
}

}  // namespace
}  // namespace riviz
