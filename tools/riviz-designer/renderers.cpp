// Drawing the dialog control models in Qt widgets, and the user's actions sent back to them.
#include "tools/riviz-designer/renderers.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QMetaObject>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QString>

#include "platform/image_list.h"
#include "tools/riviz-designer/image_pixmaps.h"

namespace riviz::designer {
namespace {

// Each renderer ties one dialog control model to its Qt widgets, with the model deciding what is
// shown. A model change queues a redraw, and Draw refills the widget from the model with the
// widget's signals blocked, so that drawing is not mistaken for the user's action. A user's action
// goes the other way, from a Qt signal to a call on the model, often followed by a queued redraw
// in case the model decided otherwise. Derived constructors draw once at the end, except for radio
// buttons, which draw as each button is added.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

Renderer::Renderer(Widget& model) : model_(model), guard_(std::make_unique<QObject>()) {
  // The hook captures this and holds one callback, so a model can serve one renderer at a time and
  // the destructor must clear it.
  model_.on_changed = [this] { ScheduleDraw(); };
}

Renderer::~Renderer() { model_.on_changed = nullptr; }

void Renderer::ScheduleDraw() {
  // Many changes before the event loop runs end in one Draw.
  if (scheduled_) return;
  scheduled_ = true;
  // guard_ is the context object: when it is destroyed with the renderer, Qt drops a call still
  // queued, which would otherwise run on a dead this.
  QMetaObject::invokeMethod(
      guard_.get(),
      [this] {
        // Cleared before drawing, so that a change raised by Draw itself queues another round.
        scheduled_ = false;
        Draw();
      },
      Qt::QueuedConnection);
}

TreeRenderer::TreeRenderer(TreeView& model, QWidget* parent)
    : Renderer(model), model_(model), view_(new QTreeWidget(parent)) {
  view_->setHeaderHidden(true);
  view_->setRootIsDecorated(model.style().lines_at_root || model.style().has_buttons);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  QObject::connect(view_, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* item) {
    const TreeItem id = ItemOf(item);
    if (!model_.IsExpanded(id)) model_.Expand(id);
    // Queued even if the model did not change, so an expansion it did not accept is closed again.
    ScheduleDraw();
  });
  QObject::connect(view_, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* item) {
    const TreeItem id = ItemOf(item);
    if (model_.IsExpanded(id)) model_.Collapse(id);
  });
  QObject::connect(view_, &QTreeWidget::currentItemChanged,
                   [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                     // No current item is passed on as the root, which stands for no selection
                     // here.
                     const TreeItem id = current ? ItemOf(current) : kRootItem;
                     if (id != model_.selection()) model_.Select(id);
                   });
  Draw();
}

TreeItem TreeRenderer::ItemOf(const QTreeWidgetItem* item) {
  return item->data(0, Qt::UserRole).value<TreeItem>();
}

void TreeRenderer::Draw() {
  const ImageList* images = model_.image_list();
  // Pixmaps are converted again only when the model has another list or the list's count has
  // changed; a count of -1 marks no list.
  if (images != pixmaps_of_ || (images && images->count() != pixmap_count_)) {
    pixmaps_ = images ? PixmapsOf(*images) : std::vector<QPixmap>{};
    pixmaps_of_ = images;
    pixmap_count_ = images ? images->count() : -1;
  }
  const QSignalBlocker blocker(view_);
  // The view is rebuilt whole; where the user had scrolled stays, unless the selection moved.
  const int scrolled = view_->verticalScrollBar()->value();
  view_->clear();
  AddChildren(kRootItem, nullptr);
  if (model_.selection() == drawn_selection_) {
    view_->verticalScrollBar()->setValue(scrolled);
  } else if (QTreeWidgetItem* current = view_->currentItem()) {
    view_->scrollToItem(current);
  }
  drawn_selection_ = model_.selection();
  view_->setEnabled(model_.enabled());
}

// Recurses through the children the model holds, collapsed or not, so a later expansion in the
// view finds them already there.
void TreeRenderer::AddChildren(TreeItem parent, QTreeWidgetItem* into) {
  for (TreeItem child : model_.Children(parent)) {
    auto* item = into ? new QTreeWidgetItem(into) : new QTreeWidgetItem(view_);
    item->setText(0, Q(model_.Text(child)));
    // The model's id travels with the item, so ItemOf can still find it after a rebuild has
    // replaced the items.
    item->setData(0, Qt::UserRole, QVariant::fromValue(child));
    const std::int32_t image = model_.Image(child);
    if (image >= 0 && static_cast<std::size_t>(image) < pixmaps_.size()) {
      item->setIcon(0, pixmaps_[static_cast<std::size_t>(image)]);
    }
    const bool has_children = !model_.Children(child).empty();
    // An item with no children yet still gets the expander when the model says it has some;
    // opening it is what makes the handler call Expand.
    item->setChildIndicatorPolicy(has_children || model_.HasChildren(child)
                                      ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicator);
    AddChildren(child, item);
    if (model_.IsExpanded(child)) item->setExpanded(true);
    if (child == model_.selection()) view_->setCurrentItem(item);
  }
}

ReportRenderer::ReportRenderer(ListView& model, QWidget* parent)
    : Renderer(model), model_(model), view_(new QTreeWidget(parent)) {
  view_->setRootIsDecorated(false);
  view_->setSelectionMode(model.style().single_selection ? QAbstractItemView::SingleSelection
                                                         : QAbstractItemView::ExtendedSelection);
  QObject::connect(view_, &QTreeWidget::itemSelectionChanged, [this] {
    const QList<QTreeWidgetItem*> chosen = view_->selectedItems();
    if (chosen.isEmpty()) {
      model_.UserSelect(std::nullopt);
    } else {
      // Draw adds one top-level item per row in order, so an item's position is the model's row.
      model_.UserSelect(static_cast<std::int32_t>(view_->indexOfTopLevelItem(chosen.front())));
    }
  });
  Draw();
}

void ReportRenderer::Draw() {
  const QSignalBlocker blocker(view_);
  const auto& columns = model_.columns();
  QStringList headers;
  for (const ListView::Column& column : columns) headers << Q(column.text);
  view_->setColumnCount(static_cast<int>(columns.size()));
  view_->setHeaderLabels(headers);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // A width of 0 or less leaves the column at the width it has in Qt.
    if (columns[c].width > 0) view_->setColumnWidth(static_cast<int>(c), columns[c].width);
  }
  view_->clear();
  const std::vector<std::int32_t> selected = model_.SelectedRows();
  for (std::int32_t row = 0; row < model_.row_count(); ++row) {
    auto* item = new QTreeWidgetItem(view_);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      item->setText(static_cast<int>(c), Q(model_.ItemText(row, static_cast<std::int32_t>(c))));
      if (columns[c].align == ListView::Align::kRight) {
        item->setTextAlignment(static_cast<int>(c), Qt::AlignRight | Qt::AlignVCenter);
      } else if (columns[c].align == ListView::Align::kCenter) {
        item->setTextAlignment(static_cast<int>(c), Qt::AlignCenter);
      }
    }
    for (std::int32_t s : selected) {
      if (s == row) item->setSelected(true);
    }
  }
  view_->setEnabled(model_.enabled());
}

ListBoxRenderer::ListBoxRenderer(ListBox& model, QWidget* parent)
    : Renderer(model), model_(model), view_(new QListWidget(parent)) {
  view_->setSelectionMode(model.style().extended_selection ? QAbstractItemView::ExtendedSelection
                                                           : QAbstractItemView::SingleSelection);
  QObject::connect(view_, &QListWidget::itemSelectionChanged, [this] {
    // The whole selection is sent each time, in ascending order: rows 1 and 3 chosen give {1, 3}.
    std::vector<std::int32_t> rows;
    for (int row = 0; row < view_->count(); ++row) {
      if (view_->item(row)->isSelected()) rows.push_back(row);
    }
    model_.UserSetSelection(rows);
    ScheduleDraw();  // the model may have refused the selection
  });
  Draw();
}

void ListBoxRenderer::Draw() {
  const QSignalBlocker blocker(view_);
  view_->clear();
  QListWidgetItem* first_selected = nullptr;
  for (std::int32_t i = 0; i < model_.count(); ++i) {
    auto* item = new QListWidgetItem(Q(model_.Text(i)), view_);
    item->setSelected(model_.IsSelected(i));
    if (item->isSelected() && !first_selected) first_selected = item;
  }
  if (first_selected) view_->scrollToItem(first_selected, QAbstractItemView::PositionAtTop);
  view_->setEnabled(model_.enabled());
}

DropDownRenderer::DropDownRenderer(DropDownList& model, QWidget* parent)
    : Renderer(model), model_(model), view_(new QComboBox(parent)) {
  // activated fires for the user's choice and not for setCurrentIndex, and also when the same
  // entry is chosen again.
  QObject::connect(view_, &QComboBox::activated, [this](int index) {
    model_.UserSelect(index);
    ScheduleDraw();
  });
  Draw();
}

void DropDownRenderer::Draw() {
  const QSignalBlocker blocker(view_);
  view_->clear();
  for (const std::string& text : model_.items()) view_->addItem(Q(text));
  // Filling an empty box makes its first entry current, so the model's choice is set last; -1
  // would leave none chosen.
  view_->setCurrentIndex(model_.cur_sel());
  view_->setEnabled(model_.enabled());
}

CheckBoxRenderer::CheckBoxRenderer(CheckBox& model, QWidget* parent)
    : Renderer(model), model_(model), view_(new QCheckBox(Q(model.text()), parent)) {
  // Qt has already flipped the box by now; the redraw sets it to whatever the model made of the
  // click.
  QObject::connect(view_, &QCheckBox::clicked, [this] {
    model_.Click();
    ScheduleDraw();
  });
  Draw();
}

void CheckBoxRenderer::Draw() {
  const QSignalBlocker blocker(view_);
  view_->setChecked(model_.checked());
  view_->setEnabled(model_.enabled());
}

RadioRenderer::RadioRenderer(RadioButtons& model, QWidget* parent)
    : Renderer(model), model_(model), group_(new QButtonGroup(parent)) {
  group_->setExclusive(true);
  QObject::connect(group_, &QButtonGroup::idClicked, [this](int id) {
    model_.Click(id);
    ScheduleDraw();
  });
}

QRadioButton* RadioRenderer::Button(std::int32_t id, QWidget* parent) {
  // Asking again for the same id gives the button already made, so the group holds one button per
  // id.
  if (auto* existing = qobject_cast<QRadioButton*>(group_->button(id))) return existing;
  QString text;
  for (const RadioButtons::Button& button : model_.buttons()) {
    if (button.id == id) text = Q(button.text);
  }
  auto* button = new QRadioButton(text, parent);
  // The model's id doubles as the group's id, so idClicked hands back what Click takes.
  group_->addButton(button, id);
  Draw();
  return button;
}

void RadioRenderer::Draw() {
  // An exclusive group keeps one button checked; the model may have none.
  group_->setExclusive(false);
  for (QAbstractButton* button : group_->buttons()) {
    const QSignalBlocker blocker(button);
    button->setChecked(model_.IsChecked(group_->id(button)));
    button->setEnabled(model_.enabled());
  }
  group_->setExclusive(true);
}

}  // namespace riviz::designer
