// The tree and context page on a fresh tree: opening down the control's FullName, expanding, selecting and applying.
#include "pages/riviz_prop_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/image_descriptor.h"
#include "platform/wait_cursor.h"
#include "tests/pages/page_tree.h"

namespace riviz::testing {
namespace {

class TreeContextPage : public PageTree {
 protected:
  CRiVizPropPage* OpenOn(const std::string& full_name) {
    SetControl("FullName", full_name);
    return Open<CRiVizPropPage>("RiVizLib.RiVizPropPage.1");
  }

  static std::vector<std::string> Texts(const TreeView& tree, TreeItem parent) {
    std::vector<std::string> out;
    for (TreeItem item : tree.Children(parent)) out.emplace_back(tree.Text(item));
    return out;
  }
  // The child of parent with that text, or kRootItem.
  static TreeItem Child(const TreeView& tree, TreeItem parent, std::string_view text) {
    for (TreeItem item : tree.Children(parent)) {
      if (tree.Text(item) == text) return item;
    }
    return kRootItem;
  }
  static TreeItem Path(const TreeView& tree, std::initializer_list<std::string_view> texts) {
    TreeItem at = kRootItem;
    for (std::string_view text : texts) at = Child(tree, at, text);
    return at;
  }
};

TEST_F(TreeContextPage, OpensExpandedDownToAContextThreeLevelsDeepAndSelectsIt) {
  ASSERT_EQ(Add("OU=North.OU=East.OU=Sales.O=Acme", "Organizational Unit"), KR_OK);
  const std::string east = "KTR:\\\\ACME\\O=Acme\\OU=Sales\\OU=East";
  CRiVizPropPage* model = OpenOn(east);
  ASSERT_NE(model, nullptr);
  const TreeView& tree = model->tree();
  ASSERT_EQ(Texts(tree, kRootItem), (std::vector<std::string>{"ACME"}));
  TreeItem selected = tree.selection();
  ASSERT_EQ(selected, Path(tree, {"ACME", "O=Acme", "OU=Sales", "OU=East"}));
  EXPECT_EQ(model->ContextOf(selected), "OU=East.OU=Sales.O=Acme");
  for (TreeItem up = tree.Parent(selected); up != kRootItem; up = tree.Parent(up)) {
    EXPECT_TRUE(tree.IsExpanded(up)) << tree.Text(up);
  }
  // Containers only, in order; the users of OU=Sales are not listed.
  EXPECT_EQ(Texts(tree, Path(tree, {"ACME", "O=Acme"})), OrderedOnStore({"OU=Empty", "OU=Sales"}));
  EXPECT_EQ(Texts(tree, Path(tree, {"ACME", "O=Acme", "OU=Sales"})),
            (std::vector<std::string>{"OU=East"}));
  // The selected level itself is not opened: its child waits for the user.
  EXPECT_FALSE(tree.WasExpandedOnce(selected));
  EXPECT_TRUE(tree.HasChildren(selected));
  EXPECT_FALSE(dirty());
  EXPECT_EQ(model->full_name(), east);

  ImageDescriptor pictures;
  EXPECT_EQ(tree.Image(Path(tree, {"ACME"})), model->tree_image());
  EXPECT_EQ(model->tree_image(), ImageDescriptor::PictureCount());
  EXPECT_EQ(tree.Image(Path(tree, {"ACME", "O=Acme"})), pictures.ImageIndexOf("Organization"));
  EXPECT_EQ(tree.Image(selected), pictures.ImageIndexOf("Organizational Unit"));
  EXPECT_EQ(tree.image_list(), &model->images());
  EXPECT_EQ(model->images().count(), model->tree_image() + 1);
  EXPECT_TRUE(model->images().IsTransparent(model->tree_image(), 0, 0));
}

TEST_F(TreeContextPage, AContextThatDoesNotExistOpensAsFarAsTheNamesMatch) {
  CRiVizPropPage* model = OpenOn("KTR:\\\\ACME\\O=Acme\\OU=Sales\\OU=Nowhere\\OU=Deeper");
  ASSERT_NE(model, nullptr);
  const TreeView& tree = model->tree();
  TreeItem sales = Path(tree, {"ACME", "O=Acme", "OU=Sales"});
  ASSERT_NE(sales, kRootItem);
  EXPECT_TRUE(tree.IsExpanded(sales));
  EXPECT_FALSE(tree.WasExpandedOnce(Child(tree, sales, "OU=East")));
  EXPECT_FALSE(tree.WasExpandedOnce(Path(tree, {"ACME", "O=Acme", "OU=Empty"})));
  EXPECT_EQ(tree.selection(), kRootItem);
  EXPECT_FALSE(dirty());
}

TEST_F(TreeContextPage, OpensOnTheNamedPlaceWithoutMarkingAChange) {
  struct Case {
    const char* full_name;
    std::vector<std::string_view> path;
  } cases[] = {
      {"KTR:\\\\acme\\o=ACME\\ou=sales", {"ACME", "O=Acme", "OU=Sales"}},
      {"KTR:\\\\ACME", {"ACME"}},
      {"ACME", {"ACME"}},
      {"KTR:\\\\ACME\\[Root]", {"ACME"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_name);
    CRiVizPropPage* model = OpenOn(c.full_name);
    ASSERT_NE(model, nullptr);
    const TreeView& tree = model->tree();
    TreeItem at = kRootItem;
    for (std::string_view text : c.path) at = Child(tree, at, text);
    EXPECT_NE(at, kRootItem);
    EXPECT_EQ(tree.selection(), at);
    EXPECT_FALSE(dirty());  // the same place, however written, is no change
  }
}

TEST_F(TreeContextPage, SelectingItemsGivesTheirFullNameAndApplyingSetsTheControl) {
  CRiVizPropPage* model = OpenOn("KTR:\\\\ACME\\O=Acme\\OU=Sales");
  ASSERT_NE(model, nullptr);
  TreeView& tree = model->tree();
  ASSERT_TRUE(tree.Select(Path(tree, {"ACME"})));
  EXPECT_EQ(model->ContextOf(tree.selection()), "[Root]");
  EXPECT_EQ(model->full_name(), FullName("ACME", "[Root]").Full());
  EXPECT_TRUE(dirty());
  ASSERT_TRUE(tree.Expand(Path(tree, {"ACME", "O=Acme", "OU=Sales"})));
  ASSERT_TRUE(tree.Select(Path(tree, {"ACME", "O=Acme", "OU=Sales", "OU=East"})));
  ASSERT_EQ(Apply(), S_OK);
  EXPECT_EQ(ControlText("FullName"), "KTR:\\\\ACME\\O=Acme\\OU=Sales\\OU=East");
  EXPECT_FALSE(dirty());
}

TEST_F(TreeContextPage, ContainersWithoutSubordinateContainersLoseTheirButton) {
  ASSERT_EQ(AddStaff(), KR_OK);  // OU=Staff holds users only
  CRiVizPropPage* model = OpenOn("KTR:\\\\ACME\\O=Acme");
  ASSERT_NE(model, nullptr);
  TreeView& tree = model->tree();
  ASSERT_TRUE(tree.Expand(Path(tree, {"ACME", "O=Acme"})));
  for (const char* name : {"OU=Empty", "OU=Staff"}) {
    SCOPED_TRACE(name);
    TreeItem item = Path(tree, {"ACME", "O=Acme", name});
    ASSERT_NE(item, kRootItem);
    EXPECT_TRUE(tree.HasChildren(item));
    int waits = 0;
    tree.on_changed = [&] { waits += WaitCursor::Depth() > 0 ? 1 : 0; };
    EXPECT_FALSE(tree.Expand(item));
    EXPECT_FALSE(tree.HasChildren(item));
    EXPECT_TRUE(tree.Children(item).empty());
    EXPECT_GT(waits, 0);  // the change was shown while the cursor waited
    tree.on_changed = nullptr;
  }
}

TEST_F(TreeContextPage, EveryTreeIsATopLevelItemInOrderAndOnlyTheNamedOneOpens) {
  dircli::admin::ClientConfig config;
  std::string error;
  ASSERT_TRUE(dircli::admin::LoadClientConfig(dir_.File("client.conf"), &config, &error)) << error;
  for (const char* name : {"BETA", "alpha"}) {
    dircli::admin::NewTree tree{name, dir_.File(std::string(name) + ".ktr"), "O=Beta",
                                dir_.File("admin.pw")};
    ASSERT_EQ(dircli::admin::CreateTree(tree, AdminHash(), &error), 0) << error;
    dircli::admin::AddTree(tree, &config);
  }
  ASSERT_TRUE(dircli::admin::SaveClientConfig(dir_.File("client.conf"), config, &error)) << error;

  CRiVizPropPage* model = OpenOn("KTR:\\\\beta\\O=Beta");
  ASSERT_NE(model, nullptr);
  const TreeView& tree = model->tree();
  EXPECT_EQ(Texts(tree, kRootItem), (std::vector<std::string>{"ACME", "alpha", "BETA"}));
  EXPECT_EQ(tree.selection(), Path(tree, {"BETA", "O=Beta"}));
  EXPECT_FALSE(tree.WasExpandedOnce(Path(tree, {"ACME"})));
  EXPECT_FALSE(tree.WasExpandedOnce(Path(tree, {"alpha"})));
  for (TreeItem top : tree.Children(kRootItem)) EXPECT_EQ(tree.Image(top), model->tree_image());
}

TEST_F(TreeContextPage, ATreeTheClientDoesNotKnowOpensNothing) {
  CRiVizPropPage* model = OpenOn("KTR:\\\\NOWHERE\\O=Acme");
  ASSERT_NE(model, nullptr);
  const TreeView& tree = model->tree();
  EXPECT_EQ(Texts(tree, kRootItem), (std::vector<std::string>{"ACME"}));
  EXPECT_FALSE(tree.WasExpandedOnce(Path(tree, {"ACME"})));
  EXPECT_EQ(tree.selection(), kRootItem);
}

}  // namespace
}  // namespace riviz::testing
