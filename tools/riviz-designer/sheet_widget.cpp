// The sheet's tabs and buttons, and the sheet's answers shown to the user.
#include "tools/riviz-designer/sheet_widget.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "automation/late_call.h"

namespace riviz::designer {

SheetWidget::SheetWidget(PropertySheet& sheet, QWidget* parent)
    : QWidget(parent), sheet_(sheet), tabs_(new QTabWidget(this)) {
  for (std::size_t i = 0; i < sheet_.page_count(); ++i) {
    auto* page = new PageWidget(sheet_.page(i));
    pages_.push_back(page);
    tabs_->addTab(page, QString::fromStdString(page->info().caption));
  }
  auto* ok = new QPushButton(tr("OK"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  apply_ = new QPushButton(tr("&Apply"), this);
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(apply_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  QObject::connect(ok, &QPushButton::clicked, [this] { Ok(); });
  QObject::connect(cancel, &QPushButton::clicked, [this] { Cancel(); });
  QObject::connect(apply_, &QPushButton::clicked, [this] { Apply(); });
  QObject::connect(tabs_, &QTabWidget::currentChanged, [this](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) != sheet_.current_page()) ShowTab(index);
  });
  sheet_.on_status_change = [this] { UpdateButtons(); };
  UpdateButtons();
}

SheetWidget::~SheetWidget() { sheet_.on_status_change = nullptr; }

PageWidget* SheetWidget::page_widget(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= pages_.size()) return nullptr;
  return pages_[static_cast<std::size_t>(index)];
}

bool SheetWidget::ShowTab(int index) {
  EXCEPINFO excep{};
  if (!Report(sheet_.ShowPage(static_cast<std::size_t>(index), &excep), excep)) return false;
  if (tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
  UpdateButtons();
  return true;
}

bool SheetWidget::Apply() {
  EXCEPINFO excep{};
  const bool applied = Report(sheet_.Apply(&excep), excep) && (!on_applied || on_applied());
  UpdateButtons();
  return applied;
}

bool SheetWidget::Ok() {
  EXCEPINFO excep{};
  if (!Report(sheet_.Ok(&excep), excep) || (on_applied && !on_applied())) return false;
  if (on_closed) on_closed();
  return true;
}

void SheetWidget::Cancel() {
  sheet_.Cancel();
  if (on_closed) on_closed();
}

void SheetWidget::UpdateButtons() { apply_->setEnabled(sheet_.apply_enabled()); }

bool SheetWidget::Report(HRESULT hr, EXCEPINFO& excep) {
  if (SUCCEEDED(hr)) return true;
  const LateCallFailure failure = LateCallFailure::Of(hr, &excep);
  const QString text = failure.description.empty()
                           ? tr("The page failed (0x%1).").arg(static_cast<std::uint32_t>(hr), 8, 16,
                                                                QLatin1Char('0'))
                           : QString::fromStdString(failure.description);
  if (on_error) {
    on_error(text);
  } else {
    QMessageBox::warning(this, windowTitle(), text);
  }
  return false;
}

}  // namespace riviz::designer
