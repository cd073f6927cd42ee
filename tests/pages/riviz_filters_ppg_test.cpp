// The filters page on a fresh tree: the tree's layouts, the selection opened from Filters, and the Filters text the selection makes.
#include "pages/riviz_filters_ppg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "automation/ascii.h"
#include "tests/pages/page_tree.h"

namespace riviz::testing {
namespace {

class FiltersPage : public PageTree {
 protected:
  // Both properties must be set before the page opens: the layouts come from the tree in FullName
  // and the first selection from Filters.
  CRiVizFiltersPpg* OpenWith(const std::string& filters) {
    SetControl("FullName", kFull);
    SetControl("Filters", filters);
    return Open<CRiVizFiltersPpg>("RiViz.CRiVizFiltersPpg");
  }

  static std::vector<std::string> Items(const ListBox& list) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < list.count(); ++i) out.emplace_back(list.Text(i));
    return out;
  }
  // The texts come in the order of SelectedIndexes, which need not be the order in which the names
  // stand in Filters.
  static std::vector<std::string> Selected(const ListBox& list) {
    std::vector<std::string> out;
    for (std::int32_t i : list.SelectedIndexes()) out.emplace_back(list.Text(i));
    return out;
  }
  static std::int32_t IndexOf(const ListBox& list, std::string_view text) {
    return list.FindStringExact(text);
  }
};

TEST_F(FiltersPage, ListsEveryLayoutOfTheTreeSorted) {
  CRiVizFiltersPpg* model = OpenWith("");
  ASSERT_NE(model, nullptr);
  // The page takes just the tree's name out of the full name.
  EXPECT_EQ(model->tree_name(), "ACME");
  std::vector<std::string> expected = ClientLayoutNames();
  std::sort(expected.begin(), expected.end(),
            [](const std::string& a, const std::string& b) { return CompareIgnoreCase(a, b) < 0; });
  // Without a lower bound, the comparison below would also pass if the client and the page both
  // gave nothing.
  EXPECT_GT(expected.size(), 30u);  // the base schema's layouts
  EXPECT_EQ(Items(model->list()), expected);
  EXPECT_FALSE(model->check_box().checked());
  EXPECT_FALSE(model->list().enabled());
  EXPECT_FALSE(model->list().UserSetSelection({0}));  // a disabled list takes no choice
  EXPECT_FALSE(dirty());
}

TEST_F(FiltersPage, OpensWithTheBoxCheckedAndExactlyTheFilteredLayoutsSelected) {
  CRiVizFiltersPpg* model = OpenWith("User,Organizational Unit");
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->check_box().checked());
  EXPECT_TRUE(model->list().enabled());
  // The selection reads in list order, Organizational Unit before User, while filters() still
  // gives the text as the control had it. Opening the page does not rewrite the property.
  EXPECT_EQ(Selected(model->list()), (std::vector<std::string>{"Organizational Unit", "User"}));
  EXPECT_EQ(model->filters(), "User,Organizational Unit");
  // Selecting the filtered layouts on opening is not a user's change, so the page stays clean and
  // Apply has nothing to write.
  EXPECT_FALSE(dirty());
  EXPECT_FALSE(model->list_changed());
}

TEST_F(FiltersPage, ASelectionIsJoinedInListOrderAndApplied) {
  CRiVizFiltersPpg* model = OpenWith("");
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->check_box().Click());
  ListBox& list = model->list();
  ASSERT_TRUE(list.enabled());
  // Chosen out of order on purpose: User, Alias, Organizational Unit must come out as
  // "Alias,Organizational Unit,User".
  std::vector<std::int32_t> chosen = {IndexOf(list, "User"), IndexOf(list, "Alias"),
                                      IndexOf(list, "Organizational Unit")};
  ASSERT_TRUE(list.UserSetSelection(chosen));
  EXPECT_EQ(model->filters(), "Alias,Organizational Unit,User");
  EXPECT_TRUE(model->list_changed());
  EXPECT_TRUE(dirty());
  // Until Apply the new text lives in the page alone; Apply writes it to the control and makes the
  // page clean again.
  ASSERT_EQ(Apply(), S_OK);
  EXPECT_EQ(ControlText("Filters"), "Alias,Organizational Unit,User");
  EXPECT_FALSE(dirty());
}

TEST_F(FiltersPage, ClearingTheBoxRemovesTheSelectionAndEmptiesTheFilters) {
  CRiVizFiltersPpg* model = OpenWith("User,Group");
  ASSERT_NE(model, nullptr);
  // The box opened checked because Filters was not empty, so this click clears it. That one step
  // disables the list, drops the selection and empties the text.
  ASSERT_TRUE(model->check_box().Click());
  EXPECT_FALSE(model->check_box().checked());
  EXPECT_FALSE(model->list().enabled());
  EXPECT_TRUE(model->list().SelectedIndexes().empty());
  EXPECT_EQ(model->filters(), "");
  EXPECT_TRUE(dirty());
  ASSERT_EQ(Apply(), S_OK);
  EXPECT_EQ(ControlText("Filters"), "");

  // Checking it again starts from no selection; clearing an empty filter changes nothing.
  ASSERT_TRUE(model->check_box().Click());
  EXPECT_TRUE(model->list().enabled());
  // The old choice of User and Group is not remembered when the box is checked again.
  EXPECT_TRUE(model->list().SelectedIndexes().empty());
  ASSERT_TRUE(model->check_box().Click());
  // The Apply above left the page clean, and the two clicks since then took the text from empty to
  // empty, so nothing is left to apply.
  EXPECT_FALSE(dirty());
}

TEST_F(FiltersPage, NamesTheListDoesNotHoldArePassedOver) {
  // The unknown name comes first, so passing over it must not end the search for the names after
  // it.
  CRiVizFiltersPpg* model = OpenWith("Nothing Like It,User");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(Selected(model->list()), (std::vector<std::string>{"User"}));
}

TEST_F(FiltersPage, ATreeTheClientCannotReadLeavesTheListEmpty) {
  SetControl("FullName", "KTR:\\\\NOWHERE");
  // Open expects S_OK here: this page activates with an empty list when the tree cannot be read,
  // where the field types page raises an error.
  CRiVizFiltersPpg* model = Open<CRiVizFiltersPpg>("RiViz.CRiVizFiltersPpg");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->list().count(), 0);
}

}  // namespace
}  // namespace riviz::testing
