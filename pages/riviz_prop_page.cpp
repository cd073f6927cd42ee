// CRiVizPropPage: filling the tree of trees and containers, and the full name of the selection.
#include "pages/riviz_prop_page.h"

#include <set>
#include <string_view>

#include "automation/ascii.h"
#include "automation/dispatch_error.h"
#include "dircli/include/kr_dircli.h"
#include "directory/dir_buffer.h"
#include "directory/dir_context.h"
#include "directory/full_name.h"
#include "pictures/picture_table.h"
#include "platform/wait_cursor.h"
#include "resources/bitmaps.h"
#include "resources/dialog_resources.h"
#include "resources/string_table.h"

namespace riviz {
namespace {

// Lets the user pick a FullName by browsing directory trees and their containers. OnInitDialog
// lists the trees and, when the current name matches one, expands it; each expansion reaches
// OnItemExpanding, which lists one level and, while expanding_ is set, opens the next part of
// pending_. The item to select is passed back through select_at_end_ once the whole path has
// matched. User selections go through OnSelectionChanged, which rebuilds the name from the item's
// ancestors.
constexpr std::uint32_t kTreeImageMask = 0xFFFFFF;

}  // namespace

ClassInfo CRiVizPropPage::ClassRecord() {
  ClassInfo info{"CRiVizPropPage", kCLSID_RiVizPropPage, "RiVizLib.RiVizPropPage.1",
                 [] { return Ref<IDispatch>(Create()); }};
  info.user_type_name = LoadString(IDS_PPG_TREE_CONTEXT).value_or("").data();
  info.property_page = true;
  return info;
}

Ref<CRiVizPropPage> CRiVizPropPage::Create() { return MakeRef<CRiVizPropPage>(); }

CRiVizPropPage::CRiVizPropPage()
    : PropertyPage({std::string(LoadString(IDS_PPG_FULL_NAME_CAPTION).value_or("")),
                    IDD_PROPPAGE_TREE_CONTEXT, 250, 110}),
      tree_(IDC_TREE_CONTEXT, {true, true, true}) {
  AddControl(tree_);
  tree_.on_item_expanding = [this](TreeItem item) { OnItemExpanding(item); };
  tree_.on_selection_changed = [this](TreeItem item) { OnSelectionChanged(item); };
}

CRiVizPropPage::~CRiVizPropPage() = default;

void CRiVizPropPage::DoDataExchange(bool saving) { ExchangeText(saving, "FullName", &full_name_); }

void CRiVizPropPage::BuildImages() {
  images_ = ImageList(16, 16);
  for (const PictureRow& row : PictureTable()) {
    if (std::optional<Bitmap> bitmap = LoadBitmap(row.bitmap)) {
      images_.Add(bitmap->width, bitmap->height, bitmap->pixels);
    }
  }
  // Taken before the tree picture is added, so it is that picture's index: after 12 layout
  // pictures, numbered 0 to 11, it is 12.
  tree_image_ = images_.count();
  if (std::optional<Bitmap> bitmap = LoadBitmap(IDB_TREE_ITEM)) {
    images_.Add(bitmap->width, bitmap->height, bitmap->pixels, kTreeImageMask);
  }
  tree_.SetImageList(&images_);
}

void CRiVizPropPage::OnInitDialog() {
  WaitCursor wait;
  tree_.DeleteAllItems();
  // Must come before the trees are inserted, since each top-level item is given tree_image_.
  BuildImages();
  FullName wanted(full_name_);
  TreeItem found = kRootItem;
  try {
    DirContext context;
    context.Open();
    KrConnectionHandle connection = 0;
    if (KrGetConnectionHandle(&connection) != KR_OK) return;
    std::set<std::string> seen;
    std::uint32_t scan = 0;
    char name[KR_MAX_TREE_NAME_BYTES];
    // Any result other than KR_OK ends the scan, so a failure and the end of the trees look the
    // same here.
    while (KrDSScanTrees(context.handle(), connection, "*", &scan, name) == KR_OK) {
      // A tree that the scan reports again, in whatever case, gets only one item.
      if (!seen.insert(ascii::Lowered(name)).second) continue;
      TreeItem item =
          tree_.InsertItem(kRootItem, name, tree_image_, true, TreeView::Insert::kSorted);
      if (!wanted.empty() && EqualsIgnoreCase(name, wanted.Tree())) found = item;
    }
  } catch (const DispatchError&) {
    // No context, no trees: the view stays as far as it was filled.
  }
  if (found == kRootItem) return;
  // The tree itself needs no walk down: its own item is the one meant.
  pending_ = wanted.Dn() == kRootDn ? std::string() : wanted.Dn();
  // With no context to walk, the tree's item is selected; otherwise this stays kRootItem until
  // OnItemExpanding matches the last part.
  select_at_end_ = pending_.empty() ? found : kRootItem;
  // Tells OnItemExpanding that this expansion follows pending_; with the flag clear, an expansion
  // only lists its level.
  expanding_ = true;
  tree_.Expand(found);
  expanding_ = false;
  // A path that stopped matching can leave parts behind; they are dropped here.
  pending_.clear();
  if (select_at_end_ != kRootItem) tree_.Select(select_at_end_);
  select_at_end_ = kRootItem;
}

// Climbs to the top-level item, whose text is the tree's name. The item must be a real one, not
// kRootItem.
TreeItem CRiVizPropPage::TopOf(TreeItem item) const {
  while (tree_.Parent(item) != kRootItem) item = tree_.Parent(item);
  return item;
}

std::string CRiVizPropPage::ContextOf(TreeItem item) const {
  if (tree_.Parent(item) == kRootItem) return std::string(kRootDn);
  std::string context(tree_.Text(item));
  // Stops below the top level, so the tree's name stays out: "Sales" under "Acme" under tree "T"
  // gives "Sales.Acme".
  for (TreeItem up = tree_.Parent(item); tree_.Parent(up) != kRootItem; up = tree_.Parent(up)) {
    context += '.';
    context += tree_.Text(up);
  }
  return context;
}

void CRiVizPropPage::OnItemExpanding(TreeItem item) {
  WaitCursor wait;
  std::string component;
  if (expanding_) {
    // The pending path is leaf first: the level below this one is its last part.
    std::size_t dot = pending_.rfind('.');
    // For pending "Sales.Acme" the first level looks for "Acme" and leaves "Sales"; the next looks
    // for "Sales" and leaves nothing.
    component = dot == std::string::npos ? pending_ : pending_.substr(dot + 1);
    pending_ = dot == std::string::npos ? std::string() : pending_.substr(0, dot);
  }
  tree_.SetRedraw(false);
  TreeItem remembered = kRootItem;
  try {
    FullName parent(tree_.Text(TopOf(item)), ContextOf(item));
    DirContext context(parent);
    KrContextHandle ctx = context.handle();
    DirBuffer result(DirBuffer::kDefaultSize);
    std::int32_t iteration = -1;
    bool failed = false;
    // One pass handles one buffer of entries; iteration carries the position between passes and is
    // -1 again when the listing is complete.
    do {
      failed = KrDSListContainers(ctx, parent.Dn().c_str(), &iteration, result.handle()) != KR_OK;
      std::uint32_t count = 0;
      failed = failed || KrDSGetEntryCount(ctx, result.handle(), &count) != KR_OK;
      for (std::uint32_t i = 0; !failed && i < count; ++i) {
        char name[KR_MAX_DN_BYTES];
        std::uint32_t fields = 0;
        KrEntryInfo info{};
        failed = KrDSGetEntryName(ctx, result.handle(), name, &fields, &info) != KR_OK;
        if (failed) break;
        std::string layout = info.baseLayout;
        // An alias is shown with the picture of the entry it points to; if that entry can't be
        // read, the alias's own layout is kept.
        if (info.flags & KR_ENTRY_ALIAS) {
          // "[Root]" is not part of an entry's name, so a container directly below it is named by
          // its own name alone.
          std::string dn = parent.Dn() == kRootDn ? std::string(name) : name + ("." + parent.Dn());
          char target[KR_MAX_DN_BYTES];
          KrEntryInfo aliased{};
          if (KrDSReadEntryInfo(ctx, dn.c_str(), target, &aliased) == KR_OK) {
            layout = aliased.baseLayout;
          }
        }
        // Every container is first marked as having children, without asking the directory; the
        // mark is removed when its own expansion finds none.
        TreeItem child = tree_.InsertItem(item, name, pictures_.ImageIndexOf(layout), true,
                                          TreeView::Insert::kSorted);
        if (expanding_ && EqualsIgnoreCase(name, component)) remembered = child;
      }
      if (failed) {
        KrDSCloseIteration(ctx, iteration, KR_ITER_LIST);
        break;
      }
    } while (iteration != -1);
  } catch (const DispatchError&) {
    // Browsing reports nothing: the level stays as far as it was filled.
  }
  // Judged by the whole listing, not one pass: a last part may come back empty.
  if (tree_.Children(item).empty()) tree_.SetHasChildren(item, false);
  tree_.SetRedraw(true);
  // No match for the wanted part, or an expansion by the user: the walk ends and nothing is set
  // for selection.
  if (remembered == kRootItem) return;
  if (pending_.empty()) {
    select_at_end_ = remembered;
  } else {
    // Comes back into this method for the next level, after this level's context and buffer have
    // been released at the end of the try block.
    tree_.Expand(remembered);
  }
}

void CRiVizPropPage::OnSelectionChanged(TreeItem item) {
  if (item == kRootItem) return;
  FullName chosen(tree_.Text(TopOf(item)), ContextOf(item));
  // Compared as places: KTR:\\T and the KTR:\\T\[Root] of a tree item name one place.
  FullName current(full_name_);
  // Selecting the place already named, as OnInitDialog does at its end, must not rewrite the text
  // or mark the page as modified.
  if (EqualsIgnoreCase(chosen.Tree(), current.Tree()) &&
      EqualsIgnoreCase(chosen.Dn(), current.Dn())) {
    return;
  }
  full_name_ = chosen.Full();
  SetModifiedFlag();
}

}  // namespace riviz
