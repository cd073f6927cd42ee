// The browser's panes, filled from the control's late-bound members and the tree page's models.
#include "tools/riviz-designer/browser_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "automation/connection_point.h"
#include "automation/late_call.h"
#include "automation/type_info.h"
#include "platform/property_browsing.h"
#include "platform/temp_file.h"
#include "platform/tree_view.h"
#include "resources/dialog_resources.h"
#include "tools/riviz-designer/late_values.h"

namespace riviz::designer {
namespace {

// The scope and mode values of the type library's KrSearchScope and KrSearchMode.
constexpr std::int32_t kSearchSubtree = 2;
constexpr std::int32_t kSearchAsynchronous = 1;

// The length is passed on, so the view need not end in a null character.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A late-bound read that gave nothing becomes empty text, which lets the callers below go without
// a check at each step.
std::string TextOf(const std::optional<Variant>& value) {
  return value ? ValueText(*value) : std::string();
}

QTreeWidget* MakeList(const QStringList& headers, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setHeaderLabels(headers);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

}  // namespace

// Builds and wires the widgets only. The control is not read until Open, which also gives
// tree_holder_ its layout.
BrowserWindow::BrowserWindow(IDispatch* control, QWidget* parent)
    : QWidget(parent), control_(control) {
  place_ = new QLabel(this);
  place_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  entry_list_ = MakeList({tr("Name"), tr("Layout")}, this);
  field_list_ = MakeList({tr("Field"), tr("Value")}, this);
  results_ = MakeList({tr("Found")}, this);
  layout_edit_ = new QLineEdit(this);
  layout_edit_->setPlaceholderText(tr("Layouts (User,Group)"));
  pattern_edit_ = new QLineEdit(QStringLiteral("*"), this);
  search_ = new QPushButton(tr("Search"), this);
  stop_ = new QPushButton(tr("Stop"), this);
  stop_->setEnabled(false);
  progress_ = new QProgressBar(this);
  // The range 0 to 1 shows an idle bar; StartSearch sets 0 to 0, which Qt draws as a moving busy
  // bar.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  progress_->setTextVisible(false);

  auto* search_bar = new QHBoxLayout;
  search_bar->addWidget(new QLabel(tr("Layout:"), this));
  search_bar->addWidget(layout_edit_, 1);
  search_bar->addWidget(new QLabel(tr("Name:"), this));
  search_bar->addWidget(pattern_edit_, 1);
  search_bar->addWidget(search_);
  search_bar->addWidget(stop_);
  search_bar->addWidget(progress_);

  auto* splitter = new QSplitter(this);
  // The order of the panes matters: the stretch factors below go by index, 0 for the tree, 1 for
  // the middle and 2 for the fields.
  tree_holder_ = new QWidget(splitter);
  splitter->addWidget(tree_holder_);
  auto* middle = new QSplitter(Qt::Vertical, splitter);
  middle->addWidget(entry_list_);
  middle->addWidget(results_);
  splitter->addWidget(middle);
  splitter->addWidget(field_list_);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 2);
  splitter->setStretchFactor(2, 3);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(search_bar);
  layout->addWidget(splitter, 1);
  layout->addWidget(place_);

  // With no current item the row is -1, on which ShowFields just empties its list.
  QObject::connect(entry_list_, &QTreeWidget::currentItemChanged,
                   [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                     ShowFields(item ? entry_list_->indexOfTopLevelItem(item) : -1);
                   });
  QObject::connect(search_, &QPushButton::clicked, [this] {
    std::string error;
    if (!StartSearch(layout_edit_->text().toStdString(), pattern_edit_->text().toStdString(),
                     &error)) {
      place_->setText(Q(error));
    }
  });
  // Only asks the control to stop. The buttons and searching_ change back when the completion
  // event reaches ShowSearchResults.
  QObject::connect(stop_, &QPushButton::clicked, [this] {
    const std::vector<Variant> none;
    CallMember(control_.get(), "StopSearch", none);
  });
}

// The event connection goes first, so that no completion calls into a window being torn down. The
// renderer goes before the sheet, because it draws a TreeView that belongs to the sheet's page.
BrowserWindow::~BrowserWindow() {
  Disconnect();
  tree_.reset();
  sheet_.reset();
}

// Call it once per window: each call adds a page to sheet_ and a layout to tree_holder_. The
// lookup goes from the name FullName to its member id, from that to the class of its page, and
// then to the tree control on that page.
bool BrowserWindow::Open(std::string* error) {
  Ref<IPerPropertyBrowsing> browsing = QueryRef<IPerPropertyBrowsing>(control_.get());
  const std::string names[] = {"FullName"};
  DISPID full_name = DISPID_UNKNOWN;
  CLSID page{};
  if (!browsing || FAILED(LateMemberIds(control_.get(), names, &full_name)) ||
      FAILED(browsing->MapPropertyToPage(full_name, &page))) {
    *error = "the control names no page for its FullName";
    return false;
  }
  const CLSID pages[] = {page};
  IDispatch* objects[] = {control_.get()};
  EXCEPINFO excep{};
  if (FAILED(sheet_->AddPages(pages)) || FAILED(sheet_->Open(objects, &excep))) {
    LateCallFailure::Of(E_FAIL, &excep);
    *error = "the tree page does not open";
    return false;
  }
  // The cast gives null both when the control is not found and when it is not a TreeView, so one
  // test covers the two.
  auto* tree = dynamic_cast<TreeView*>(sheet_->page(0)->FindControl(IDC_TREE_CONTEXT));
  if (!tree) {
    *error = "the tree page has no tree";
    return false;
  }
  tree_ = std::make_unique<TreeRenderer>(*tree, tree_holder_);
  auto* holder_layout = new QVBoxLayout(tree_holder_);
  holder_layout->setContentsMargins(0, 0, 0, 0);
  holder_layout->addWidget(tree_->widget());
  // Choosing an item marks the page changed; applying it moves the control there.
  sheet_->on_status_change = [this] {
    // Status changes raised while Apply itself runs are ignored through applying_; without that,
    // applying could queue another apply.
    if (applying_ || !sheet_->apply_enabled()) return;
    // Queued, so that the page is applied from the event loop after the handler that changed the
    // status has returned. Qt drops the call if the window is gone by then.
    QMetaObject::invokeMethod(this, [this] { PlaceChanged(); }, Qt::QueuedConnection);
  };
  Connect();
  ShowEntries();
  return true;
}

void BrowserWindow::PlaceChanged() {
  // Several status changes may have queued several calls; those that find nothing left to apply
  // end here.
  if (!sheet_->apply_enabled()) return;
  applying_ = true;
  EXCEPINFO excep{};
  const HRESULT hr = sheet_->Apply(&excep);
  applying_ = false;
  // On failure the lists keep the entries of the place shown before, and only the text at the
  // bottom changes.
  if (FAILED(hr)) {
    place_->setText(Q(LateCallFailure::Of(hr, &excep).description));
    return;
  }
  ShowEntries();
}

// Asks the control once per layout and keeps the answer for the life of the window.
QIcon BrowserWindow::PictureOf(const std::string& layout) {
  auto found = picture_of_layout_.find(layout);
  if (found != picture_of_layout_.end()) return found->second;
  // A layout's ImageIndex is the key of its picture in the control's Pictures; the picture
  // object writes itself as a PNG, which becomes the icon.
  QIcon icon;
  Ref<IDispatch> layouts = ObjectOf(GetMember(control_.get(), "Layouts"));
  const Variant by_name[] = {Variant(layout)};
  Ref<IDispatch> record = ObjectOf(CallMember(layouts.get(), "Item", by_name));
  const std::string key = TextOf(GetMember(record.get(), "ImageIndex"));
  Ref<IDispatch> pictures = ObjectOf(GetMember(control_.get(), "Pictures"));
  const Variant by_key[] = {Variant(key)};
  Ref<IDispatch> item = ObjectOf(CallMember(pictures.get(), "Item", by_key));
  Ref<IDispatch> picture = ObjectOf(GetMember(item.get(), "Picture"));
  // The temporary file stays in scope until the pixmap has been read from it.
  if (std::optional<TempFile> file = TempFile::Create("KRD"); file && picture) {
    const Variant to[] = {Variant(file->path())};
    QPixmap pixmap;
    if (CallMember(picture.get(), "SaveAsPng", to) && pixmap.load(Q(file->path()), "PNG")) {
      icon = QIcon(pixmap);
    }
  }
  // An empty icon is stored too, so a layout without a usable picture is not looked up again for
  // every entry.
  picture_of_layout_.emplace(layout, icon);
  return icon;
}

// Refills the list for the control's current FullName. Row i of entry_list_ and entries_[i] must
// stand for the same entry, since ShowFields finds the entry by its row.
void BrowserWindow::ShowEntries() {
  entry_list_->clear();
  field_list_->clear();
  entries_.clear();
  const std::string here = TextOf(GetMember(control_.get(), "FullName"));
  place_->setText(Q(here));
  std::string error;
  Ref<IDispatch> entries = ObjectOf(GetMember(control_.get(), "Entries", &error));
  if (!entries) {
    if (!error.empty()) place_->setText(Q(here + "  (" + error + ")"));
    return;
  }
  std::optional<Variant> count_value = GetMember(entries.get(), "Count");
  Variant count;
  // The count may come as another variant type; lVal may be read only after the change to VT_I4.
  if (!count_value || FAILED(VariantChangeType(count.ptr(), &count_value->get(), 0, VT_I4))) {
    return;
  }
  for (std::int32_t i = 0; i < count.get().lVal; ++i) {
    const Variant args[] = {Variant(i)};
    Ref<IDispatch> entry = ObjectOf(CallMember(entries.get(), "Item", args));
    // A skipped entry gets neither a row nor an element. If index 2 of 5 fails, 4 rows and 4
    // elements remain, and row 2 is the entry of index 3 in both.
    if (!entry) continue;
    Ref<IDispatch> layout = ObjectOf(GetMember(entry.get(), "Layout"));
    const std::string layout_name = TextOf(GetMember(layout.get(), "Name"));
    auto* item = new QTreeWidgetItem(entry_list_);
    item->setText(0, Q(TextOf(GetMember(entry.get(), "ShortName"))));
    item->setText(1, Q(layout_name));
    item->setIcon(0, PictureOf(layout_name));
    entries_.push_back(std::move(entry));
  }
  entry_list_->resizeColumnToContents(0);
  // Choosing the first row fires currentItemChanged and so fills the field list, which needs
  // entries_ to be complete.
  if (!entries_.empty()) entry_list_->setCurrentItem(entry_list_->topLevelItem(0));
}

// The first GetFieldValue result is taken as the list of field names; each field is then read by a
// call of its own, so one that fails does not hide the others.
void BrowserWindow::ShowFields(int row) {
  field_list_->clear();
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return;
  IDispatch* entry = entries_[static_cast<std::size_t>(row)].get();
  const Variant all[] = {Variant("")};
  const std::optional<Variant> names = CallMember(entry, "GetFieldValue", all);
  if (!names) return;
  for (const Variant& name : ElementsOf(*names)) {
    const std::string field = ValueText(name);
    if (field.empty()) continue;
    // The second argument is marked as left out so that the third can be given by position.
    const Variant args[] = {Variant(field), Variant::Missing(), Variant(true)};
    std::string error;
    const std::optional<Variant> values = CallMember(entry, "GetFieldValue", args, &error);
    auto* item = new QTreeWidgetItem(field_list_);
    item->setText(0, Q(field));
    // A field that cannot be read keeps its row and shows the error in parentheses.
    item->setText(1, values ? Q(ValueText(*values)) : Q("(" + error + ")"));
  }
  field_list_->resizeColumnToContents(0);
}

// Returns once the control has accepted the search; the names come later through
// ShowSearchResults. Only one search runs at a time.
bool BrowserWindow::StartSearch(const std::string& layouts, const std::string& pattern,
                                std::string* error) {
  if (searching_) {
    *error = "a search is running";
    return false;
  }
  results_->clear();
  // The busy state is set before the call. Were it set afterwards, a completion arriving during
  // Search would be overwritten and the window would stay busy.
  searching_ = true;
  search_->setEnabled(false);
  stop_->setEnabled(true);
  progress_->setRange(0, 0);  // busy until SearchCompleted
  const Variant args[] = {Variant(pattern.empty() ? std::string_view("*") : pattern),
                          Variant(std::string_view(layouts)), Variant(kSearchSubtree),
                          Variant(""), Variant(kSearchAsynchronous)};
  // A refused search brings no completion event, so the busy state is undone here. found_ still
  // holds the names of the last finished search.
  if (!CallMember(control_.get(), "Search", args, error)) {
    searching_ = false;
    search_->setEnabled(true);
    stop_->setEnabled(false);
    progress_->setRange(0, 1);
    return false;
  }
  return true;
}

void BrowserWindow::ShowSearchResults(std::vector<std::string> names) {
  results_->clear();
  for (const std::string& name : names) new QTreeWidgetItem(results_, QStringList{Q(name)});
  // The count is read before names is moved into found_ on the next line.
  results_->setHeaderLabels({tr("Found (%1)").arg(names.size())});
  found_ = std::move(names);
  searching_ = false;
  search_->setEnabled(true);
  stop_->setEnabled(false);
  progress_->setRange(0, 1);
  progress_->setValue(1);
}

// Finds the event interface and the id of SearchCompleted through the control's type information.
// When a step fails it returns quietly with cookie_ still 0, which Disconnect reads as not
// connected.
void BrowserWindow::Connect() {
  Ref<ITypeInfo> events = EventTypeInfoOf(control_.get());
  if (!events) return;
  TypeAttr attr{};
  DISPID completed = DISPID_UNKNOWN;
  const char* names[] = {"SearchCompleted"};
  if (FAILED(events->GetTypeAttr(&attr)) || FAILED(events->GetIDsOfNames(names, 1, &completed))) {
    return;
  }
  Ref<IConnectionPointContainer> container =
      QueryRef<IConnectionPointContainer>(control_.get());
  Ref<IConnectionPoint> point;
  if (!container || FAILED(container->FindConnectionPoint(attr.guid, point.Receive()))) return;
  events_ = MakeRef<SearchEvents>(completed);
  // Set before Advise, so that the sink has its handler from the first event on.
  events_->on_completed = [this](std::vector<std::string> found) {
    ShowSearchResults(std::move(found));
  };
  if (FAILED(point->Advise(events_.get(), &cookie_))) {
    events_.Reset();
    return;
  }
  // Kept because Disconnect looks the connection point up again by this id.
  events_iid_ = attr.guid;
}

void BrowserWindow::Disconnect() {
  // Also guards events_, which is null when Connect did not succeed. A second call does nothing.
  if (cookie_ == 0) return;
  Ref<IConnectionPointContainer> container =
      QueryRef<IConnectionPointContainer>(control_.get());
  Ref<IConnectionPoint> point;
  if (container && SUCCEEDED(container->FindConnectionPoint(events_iid_, point.Receive()))) {
    point->Unadvise(cookie_);
  }
  cookie_ = 0;
  // The control may still hold a reference to the sink, and the handler captures this window, so
  // it must not outlive it.
  events_->on_completed = nullptr;
}

}  // namespace riviz::designer
