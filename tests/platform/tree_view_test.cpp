// The tree view model: sorted insertion, first expansion, selection and redraw.
#include "platform/tree_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace riviz {
namespace {

// Exercises the tree view model with no widget behind it: items are inserted under kRootItem or
// another item, and callbacks record what the model reports. One helper flattens a level into its
// texts so that order can be compared in a single expectation. The expansion tests insert children
// from inside on_item_expanding, so the model changes while its own Expand call is still running.
// The remaining tests watch how change and selection notices are held back, merged or sent.
std::vector<std::string> Texts(const TreeView& tree, TreeItem parent) {
  std::vector<std::string> out;
  for (TreeItem item : tree.Children(parent)) out.emplace_back(tree.Text(item));
  return out;
}

TEST(TreeView, SortedInsertIgnoresCaseAndKeepsEqualTextsInOrder) {
  TreeView tree(210, {true, true, true});
  TreeItem first_b = tree.InsertItem(kRootItem, "b", 0, false, TreeView::Insert::kSorted);
  for (const char* text : {"C", "a", "B", "A"}) {
    // Starting from "b", the texts arrive as C, a, B, A. Equal texts apart from case keep their
    // arrival order, so B lands after b and A after a, giving a, A, b, B, C.
    tree.InsertItem(kRootItem, text, 0, false, TreeView::Insert::kSorted);
  }
  tree.InsertItem(kRootItem, "z-last", 0, false);
  EXPECT_EQ(Texts(tree, kRootItem), (std::vector<std::string>{"a", "A", "b", "B", "C", "z-last"}));
  EXPECT_EQ(tree.Children(kRootItem)[2], first_b);
  // An unknown parent inserts nothing; kRootItem doubles as the failure value.
  EXPECT_EQ(tree.InsertItem(999, "orphan", 0, false), kRootItem);
}

TEST(TreeView, OnlyTheFirstExpansionAsksForChildren) {
  TreeView tree(210, {});
  TreeItem top = tree.InsertItem(kRootItem, "TREE", 3, true);
  TreeItem empty = tree.InsertItem(kRootItem, "EMPTY", 3, true);
  std::vector<TreeItem> asked;
  tree.on_item_expanding = [&](TreeItem item) {
    asked.push_back(item);
    if (item == top) {
      tree.InsertItem(item, "O=Acme", 1, true);
    } else {
      tree.SetHasChildren(item, false);  // nothing below: the button goes
    }
  };
  EXPECT_TRUE(tree.Expand(top));
  EXPECT_TRUE(tree.IsExpanded(top));
  tree.Collapse(top);
  EXPECT_FALSE(tree.IsExpanded(top));
  EXPECT_TRUE(tree.Expand(top));
  // The handler withdraws the children during the first call, so there is nothing to open. The
  // second call fails without asking again, which is why the item appears once in the asked list.
  EXPECT_FALSE(tree.Expand(empty));
  EXPECT_FALSE(tree.Expand(empty));
  EXPECT_EQ(asked, (std::vector<TreeItem>{top, empty}));
  EXPECT_FALSE(tree.HasChildren(empty));
  EXPECT_TRUE(tree.WasExpandedOnce(empty));
  EXPECT_EQ(Texts(tree, top), (std::vector<std::string>{"O=Acme"}));
  EXPECT_EQ(tree.Parent(tree.Children(top)[0]), top);
}

TEST(TreeView, HandlersMayExpandDeeperAndSelect) {
  TreeView tree(210, {});
  TreeItem top = tree.InsertItem(kRootItem, "TREE", 0, true);
  std::vector<TreeItem> selected;
  tree.on_selection_changed = [&](TreeItem item) { selected.push_back(item); };
  tree.on_item_expanding = [&](TreeItem item) {
    // Takes its own copy, so the names built below do not depend on node storage that grows during
    // the insertions.
    std::string name(tree.Text(item));
    // Enough items that the node storage grows while an outer handler runs.
    for (int i = 0; i < 50; ++i) tree.InsertItem(item, name + "." + std::to_string(i), 0, true);
    TreeItem child = tree.Children(item)[0];
    // Each level adds ".0", two characters: "TREE" has 4, then 6, 8, 10 and 12. Four handlers
    // therefore nest before the child of 12 characters is selected, at depth 5.
    if (tree.Text(child).size() < 12) {
      tree.Expand(child);
    } else {
      tree.Select(child);
    }
  };
  tree.Expand(top);
  ASSERT_EQ(selected.size(), 1u);
  TreeItem deepest = selected[0];
  int depth = 0;
  for (TreeItem at = deepest; at != kRootItem; at = tree.Parent(at)) ++depth;
  EXPECT_GT(depth, 2);
  EXPECT_EQ(tree.selection(), deepest);
  EXPECT_TRUE(tree.IsExpanded(tree.Parent(deepest)));
  EXPECT_TRUE(tree.Select(deepest));  // already selected: no second notice
  EXPECT_FALSE(tree.Select(12345));
  EXPECT_EQ(selected.size(), 1u);
}

TEST(TreeView, RedrawOffHoldsChangeNoticesUntilOn) {
  TreeView tree(210, {});
  int notices = 0;
  tree.on_changed = [&] { ++notices; };
  tree.SetRedraw(false);
  for (int i = 0; i < 5; ++i) tree.InsertItem(kRootItem, std::to_string(i), 0, false);
  EXPECT_EQ(notices, 0);
  tree.SetRedraw(true);
  EXPECT_EQ(notices, 1);
  // Switching off and on again must not send a notice by itself; only a change made in between
  // does.
  tree.SetRedraw(false);
  tree.SetRedraw(true);
  EXPECT_EQ(notices, 1);  // nothing changed meanwhile
}

TEST(TreeView, DeletingAllItemsClearsTheSelectionAndRetiresHandles) {
  TreeView tree(210, {});
  TreeItem item = tree.InsertItem(kRootItem, "A", 0, false);
  tree.Select(item);
  std::vector<TreeItem> selected;
  tree.on_selection_changed = [&](TreeItem now) { selected.push_back(now); };
  tree.DeleteAllItems();
  // The handler hears once, with kRootItem standing for no selection.
  EXPECT_EQ(selected, (std::vector<TreeItem>{kRootItem}));
  EXPECT_FALSE(tree.Exists(item));
  // A new item must not reuse the old handle, or a stale one would silently name the wrong item.
  EXPECT_NE(tree.InsertItem(kRootItem, "B", 0, false), item);
}

}  // namespace
}  // namespace riviz
