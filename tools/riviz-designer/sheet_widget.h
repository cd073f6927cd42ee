// SheetWidget: a PropertySheet drawn as tabs of page widgets with OK, Cancel and Apply; Apply is enabled while the sheet says a page holds changes.
//
// Showing a tab shows the sheet's page (activating it the first time). OK
// and Apply run the sheet's; a failure is shown with the page's message and
// keeps the sheet open. on_applied runs after every successful apply (the
// host saves then); on_closed after OK succeeded or Cancel.
// Ownership: borrows the sheet, which must outlive the widget. Threading:
// the GUI thread, the pages' thread.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/property_sheet.h"
#include "tools/riviz-designer/page_widget.h"

class QPushButton;
class QTabWidget;

namespace riviz::designer {

class SheetWidget final : public QWidget {
 public:
  // The sheet must hold its pages; it is opened by its owner before or after.
  explicit SheetWidget(PropertySheet& sheet, QWidget* parent = nullptr);
  ~SheetWidget() override;

  // Shows tab index (the sheet's ShowPage); false, showing nothing new, when it fails.
  bool ShowTab(int index);
  PageWidget* page_widget(int index) const;
  // What OK and Apply do; true when the sheet applied (and on_applied agreed).
  bool Apply();
  bool Ok();
  void Cancel();

  std::function<bool()> on_applied;
  std::function<void()> on_closed;
  // Where a failure goes instead of a message box (a scripted run reports it and ends).
  std::function<void(const QString&)> on_error;

 private:
  void UpdateButtons();
  bool Report(HRESULT hr, EXCEPINFO& excep);

  PropertySheet& sheet_;
  QTabWidget* tabs_;
  std::vector<PageWidget*> pages_;
  QPushButton* apply_;
};

}  // namespace riviz::designer
