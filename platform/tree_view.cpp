// TreeView: items, sorted insertion, first-expansion and selection notifications.
#include "platform/tree_view.h"

#include <algorithm>
#include <utility>

#include "automation/ascii.h"

namespace riviz {

// Keeps items in a map by handle, while each parent's vector of handles, or top_ for the root,
// gives the order of children. Queries look the handle up on each call, so an unknown one yields a
// default instead of an error. Selection handlers run after the new state is stored, so they can
// read and change the tree.
void TreeView::SetImageList(const ImageList* images) {
  images_ = images;
  Changed();
}

const TreeView::Node* TreeView::Find(TreeItem item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

TreeView::Node* TreeView::Find(TreeItem item) {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::vector<TreeItem>* TreeView::ChildrenOf(TreeItem item) {
  // The root has no node in the map, so its children are kept apart.
  if (item == kRootItem) return &top_;
  Node* node = Find(item);
  return node ? &node->children : nullptr;
}

TreeItem TreeView::InsertItem(TreeItem parent, std::string text, std::int32_t image,
                              bool has_children, Insert where) {
  std::vector<TreeItem>* siblings = ChildrenOf(parent);
  if (!siblings) return kRootItem;
  auto at = siblings->end();
  if (where == Insert::kSorted) {
    // Stops at the first sibling that sorts after the text, which places equals behind earlier
    // ones: "bob" into Adam, Bob, Carl goes before Carl. This relies on the siblings being in
    // sorted order already.
    at = std::find_if(siblings->begin(), siblings->end(), [&](TreeItem other) {
      return CompareIgnoreCase(text, nodes_.at(other).text) < 0;
    });
  }
  // The counter is not reset by DeleteAllItems, so an old handle cannot come to name a new item.
  TreeItem item = next_++;
  siblings->insert(at, item);
  Node node;
  node.text = std::move(text);
  node.image = image;
  node.parent = parent;
  node.has_children = has_children;
  nodes_.emplace(item, std::move(node));
  Changed();
  return item;
}

void TreeView::DeleteAllItems() {
  nodes_.clear();
  top_.clear();
  // Noted before the reset, so the handler is called only if something was selected.
  bool had_selection = selection_ != kRootItem;
  selection_ = kRootItem;
  Changed();
  if (had_selection && on_selection_changed) on_selection_changed(kRootItem);
}

bool TreeView::Exists(TreeItem item) const { return Find(item) != nullptr; }

std::string_view TreeView::Text(TreeItem item) const {
  const Node* node = Find(item);
  // The view points into the node's own string and must not be used after the item is deleted.
  return node ? std::string_view(node->text) : std::string_view();
}

std::int32_t TreeView::Image(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->image : -1;
}

TreeItem TreeView::Parent(TreeItem item) const {
  const Node* node = Find(item);
  return node ? node->parent : kRootItem;
}

std::vector<TreeItem> TreeView::Children(TreeItem item) const {
  if (item == kRootItem) return top_;
  const Node* node = Find(item);
  return node ? node->children : std::vector<TreeItem>();
}

bool TreeView::HasChildren(TreeItem item) const {
  const Node* node = Find(item);
  // The mark is stored apart from the child list, so an item can show a button before its children
  // are inserted.
  return node && node->has_children;
}

void TreeView::SetHasChildren(TreeItem item, bool has_children) {
  Node* node = Find(item);
  if (!node || node->has_children == has_children) return;
  node->has_children = has_children;
  Changed();
}

bool TreeView::IsExpanded(TreeItem item) const {
  const Node* node = Find(item);
  return node && node->expanded;
}

bool TreeView::WasExpandedOnce(TreeItem item) const {
  const Node* node = Find(item);
  return node && node->expanded_once;
}

bool TreeView::Expand(TreeItem item) {
  Node* node = Find(item);
  if (!node) return false;
  if (!node->expanded_once) {
    // Set before the handler runs, so a nested Expand of the same item does not raise it again.
    node->expanded_once = true;
    // The handler may insert, so no reference into the map is kept across it.
    if (on_item_expanding) on_item_expanding(item);
    // The handler may have deleted the items, so the node is looked up afresh.
    node = Find(item);
    if (!node) return false;
  }
  // Needs both the mark and a real child: a marked item whose handler inserted nothing stays
  // closed, and can open in a later call once it has children.
  bool opens = node->has_children && !node->children.empty();
  if (opens != node->expanded) {
    node->expanded = opens;
    Changed();
  }
  return opens;
}

void TreeView::Collapse(TreeItem item) {
  Node* node = Find(item);
  if (!node || !node->expanded) return;
  node->expanded = false;
  Changed();
}

bool TreeView::Select(TreeItem item) {
  if (item != kRootItem && !Find(item)) return false;
  // Selecting the current item again succeeds silently, which also stops a handler that reselects
  // it from recursing.
  if (item == selection_) return true;
  selection_ = item;
  Changed();
  if (on_selection_changed) on_selection_changed(item);
  return true;
}

}  // namespace riviz
