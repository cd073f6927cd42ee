// CRiVizPropPage: the tree and context page: the control's FullName chosen by browsing the trees and their containers.
//
// The trees are the top level of the tree view (control 210); expanding an
// item the first time lists its subordinate containers, each with the picture
// of its layout. Selecting an item makes the full name of its tree and
// context the page's FullName (the context of a top-level item is "[Root]").
// Opening the page expands the tree of the control's FullName down its
// context as far as the names match and selects the context when all of it
// was found. Client errors while browsing are not reported: a level stays as
// far as it was filled.
// Ownership: made through the class registry ("RiVizLib.RiVizPropPage.1").
// Threading: the page's thread; client contexts live only inside one call.
#pragma once

#include <string>

#include "automation/class_registry.h"
#include "pictures/image_descriptor.h"
#include "platform/image_list.h"
#include "platform/property_page.h"
#include "platform/tree_view.h"

namespace riviz {

inline constexpr CLSID kCLSID_RiVizPropPage = {
    0x9B7D2358, 0x7D8B, 0x41F8, {0x89, 0xDA, 0x09, 0x9B, 0xB7, 0xE9, 0x5D, 0xCF}};

class CRiVizPropPage final : public PropertyPage {
 public:
  static ClassInfo ClassRecord();
  static Ref<CRiVizPropPage> Create();

  TreeView& tree() noexcept { return tree_; }
  const ImageList& images() const noexcept { return images_; }
  const std::string& full_name() const noexcept { return full_name_; }
  // The image of every top-level item: the one after the layout pictures.
  std::int32_t tree_image() const noexcept { return tree_image_; }

  // The context of an item: its text and its ancestors' below the top level,
  // joined by "."; "[Root]" for a top-level item.
  std::string ContextOf(TreeItem item) const;

 private:
  template <class T, class... Args>
  friend Ref<T> MakeRef(Args&&... args);

  CRiVizPropPage();
  ~CRiVizPropPage() override;

  void DoDataExchange(bool saving) override;
  void OnInitDialog() override;
  void BuildImages();
  void OnItemExpanding(TreeItem item);
  void OnSelectionChanged(TreeItem item);
  TreeItem TopOf(TreeItem item) const;

  TreeView tree_;
  ImageDescriptor pictures_;
  ImageList images_{16, 16};
  std::int32_t tree_image_ = 0;
  std::string full_name_;
  bool expanding_ = false;  // an expansion the page itself runs, down the pending path
  std::string pending_;     // what is left of the context to open, leaf first
  TreeItem select_at_end_ = kRootItem;
};

}  // namespace riviz
