// Laying a page's dialog out in pixels and attaching a renderer to each of its control models.
#include "tools/riviz-designer/page_widget.h"

#include <QLabel>
#include <QRadioButton>
#include <map>

#include "resources/dialog_resources.h"
#include "tools/riviz-designer/dialog_units.h"

namespace riviz::designer {
namespace {

// Turns a page's dialog template into Qt widgets: each entry is placed by dialog units, its model
// is asked of the page by control id, and a renderer is attached that keeps widget and model in
// step. Everything is built once, in the constructor, after the page info has given the size and
// the dialog to load. From then on the renderers do the work and the page widget holds them.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <class Model>
Model* As(Widget* control) {
  return dynamic_cast<Model*>(control);
}

}  // namespace

PageWidget::PageWidget(IPropertyPage* page, QWidget* parent) : QWidget(parent), page_(page) {
  page_->GetPageInfo(&info_);
  Build();
}

// page_ is declared before renderers_, so the renderers are destroyed first, while the page whose
// models they unhook from is still held.
PageWidget::~PageWidget() = default;

void PageWidget::Build() {
  const DialogUnits units(font());
  setFixedSize(units.Size(info_.width, info_.height));
  const std::optional<DialogResource> dialog = LoadDialog(info_.dialog_id);
  // Without a template the page stays blank at its given size.
  if (!dialog) return;
  // Radio buttons with one model share one renderer, because a model has a single on_changed hook
  // and a second renderer would take it over from the first.
  std::map<Widget*, RadioRenderer*> groups;
  for (const DialogControl& control : dialog->controls) {
    // With base units of 7 by 15, x 10 and y 20 become (70 + 2) / 4 = 18 and (300 + 4) / 8 = 38
    // pixels.
    QRect place = units.Rect(control.x, control.y, control.width, control.height);
    Widget* model = control.kind == DialogControlKind::kLabel ? nullptr
                                                              : page_->FindControl(control.id);
    QWidget* shown = nullptr;
    switch (control.kind) {
      case DialogControlKind::kLabel: {
        auto* label = new QLabel(Q(control.text), this);
        label->setWordWrap(true);
        shown = label;
        break;
      }
      case DialogControlKind::kTreeView:
        if (auto* tree = As<TreeView>(model)) {
          auto renderer = std::make_unique<TreeRenderer>(*tree, this);
          shown = renderer->widget();
          renderers_.push_back(std::move(renderer));
        }
        break;
      case DialogControlKind::kListView:
        if (auto* list = As<ListView>(model)) {
          auto renderer = std::make_unique<ReportRenderer>(*list, this);
          shown = renderer->widget();
          renderers_.push_back(std::move(renderer));
        }
        break;
      case DialogControlKind::kListBox:
        if (auto* list = As<ListBox>(model)) {
          auto renderer = std::make_unique<ListBoxRenderer>(*list, this);
          shown = renderer->widget();
          renderers_.push_back(std::move(renderer));
        }
        break;
      case DialogControlKind::kDropDownList:
        if (auto* list = As<DropDownList>(model)) {
          auto renderer = std::make_unique<DropDownRenderer>(*list, this);
          shown = renderer->widget();
          // The template's height is the open list's; the closed box keeps its own.
          place.setHeight(shown->sizeHint().height());
          renderers_.push_back(std::move(renderer));
        }
        break;
      case DialogControlKind::kCheckBox:
        if (auto* box = As<CheckBox>(model)) {
          auto renderer = std::make_unique<CheckBoxRenderer>(*box, this);
          shown = renderer->widget();
          renderers_.push_back(std::move(renderer));
        }
        break;
      case DialogControlKind::kRadioButton:
        if (auto* group = As<RadioButtons>(model)) {
          // The lookup adds a null entry for a group not met before, and the reference lets the
          // new renderer be stored straight into it.
          RadioRenderer*& renderer = groups[group];
          if (!renderer) {
            auto made = std::make_unique<RadioRenderer>(*group, this);
            renderer = made.get();
            renderers_.push_back(std::move(made));
          }
          shown = renderer->Button(control.id, this);
        }
        break;
    }
    // A control the page does not model is left out rather than drawn as something it is not.
    if (!shown) continue;
    shown->setGeometry(place);
    // A text wider than its place in this font is still there to read.
    if (!control.text.empty() && shown->sizeHint().width() > place.width()) {
      shown->setToolTip(Q(control.text));
    }
  }
}

// A redraw already queued is not cancelled by this and still runs later.
void PageWidget::DrawAll() {
  for (const auto& renderer : renderers_) renderer->Draw();
}

}  // namespace riviz::designer
