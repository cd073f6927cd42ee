// TreeView: the model of a tree view control: items with text, image and a children mark, expansion and selection with their notifications.
//
// Items are named by handles that stay valid until the item is deleted (a
// deleted handle is never handed out again); kRootItem (0) stands for the
// invisible root whose children are the top-level items. Expand() on an item
// that was never expanded raises on_item_expanding first, so the page can
// fill its children then; the item opens when it has children afterwards.
// Select() raises on_selection_changed when the selection moves, whether
// the page or the user asked. Handlers may insert, expand and select.
// Sorted insertion compares texts without regard to case (ASCII), equal
// texts keeping their order of insertion.
// Ownership: the image list is borrowed and must outlive its use.
// Threading: the page's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/widget.h"

namespace riviz {

class ImageList;

using TreeItem = std::uint32_t;
inline constexpr TreeItem kRootItem = 0;

class TreeView : public Widget {
 public:
  struct Style {
    bool has_buttons = false;
    bool has_lines = false;
    bool lines_at_root = false;
  };
  enum class Insert { kLast, kSorted };

  TreeView(std::int32_t id, Style style) : Widget(id), style_(style) {}

  const Style& style() const noexcept { return style_; }
  void SetImageList(const ImageList* images);
  const ImageList* image_list() const noexcept { return images_; }

  // The new item's handle; kRootItem (nothing inserted) for a parent that does not exist.
  TreeItem InsertItem(TreeItem parent, std::string text, std::int32_t image, bool has_children,
                      Insert where = Insert::kLast);
  void DeleteAllItems();

  bool Exists(TreeItem item) const;
  // Of an item that does not exist: empty text, image -1, parent kRootItem, no children.
  std::string_view Text(TreeItem item) const;
  std::int32_t Image(TreeItem item) const;
  TreeItem Parent(TreeItem item) const;
  std::vector<TreeItem> Children(TreeItem item) const;
  // The children mark: whether the item shows an expand button.
  bool HasChildren(TreeItem item) const;
  void SetHasChildren(TreeItem item, bool has_children);
  bool IsExpanded(TreeItem item) const;
  bool WasExpandedOnce(TreeItem item) const;

  // Opens item (see above); false when it stays closed.
  bool Expand(TreeItem item);
  void Collapse(TreeItem item);
  // kRootItem clears the selection. False for an item that does not exist.
  bool Select(TreeItem item);
  TreeItem selection() const noexcept { return selection_; }

  std::function<void(TreeItem)> on_item_expanding;
  std::function<void(TreeItem)> on_selection_changed;

 private:
  struct Node {
    std::string text;
    std::int32_t image = -1;
    TreeItem parent = kRootItem;
    std::vector<TreeItem> children;
    bool has_children = false;
    bool expanded = false;
    bool expanded_once = false;
  };
  const Node* Find(TreeItem item) const;
  Node* Find(TreeItem item);
  std::vector<TreeItem>* ChildrenOf(TreeItem item);

  Style style_;
  const ImageList* images_ = nullptr;
  std::unordered_map<TreeItem, Node> nodes_;
  std::vector<TreeItem> top_;
  TreeItem next_ = 1;
  TreeItem selection_ = kRootItem;
};

}  // namespace riviz
