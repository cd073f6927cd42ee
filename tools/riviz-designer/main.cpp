// riviz-designer: the control's property sheet on a stored-properties file, and a browser window on the same models.
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "automation/late_call.h"
#include "platform/check_box.h"
#include "platform/list_box.h"
#include "platform/tree_view.h"
#include "platform/wait_cursor.h"
#include "resources/dialog_resources.h"
#include "tools/riviz-designer/browser_window.h"
#include "tools/riviz-designer/designer_options.h"
#include "tools/riviz-designer/designer_session.h"
#include "tools/riviz-designer/message_pump.h"
#include "tools/riviz-designer/sheet_widget.h"

namespace riviz::designer {
namespace {

// Runs one of two modes on a single control: its property sheet over a stored-properties file, or
// a browser window on an empty state. The entry point parses the options, sets up Qt, the
// wait-cursor hook, the message pump and the session in that order, and hands the session to the
// chosen mode. Each mode loads the control, opens its window, performs the requested steps, and
// takes the screenshot last so that it shows their effect. A scripted run then returns its exit
// code without entering the event loop.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// Also returned for a tab number beyond the sheet's last page, which only shows once the sheet is
// open.
constexpr int kExitUsage = 2;

void Complain(std::string_view text) {
  std::fprintf(stderr, "riviz-designer: %.*s\n", static_cast<int>(text.size()), text.data());
}

// Empty parts are dropped, so "/a//b/" split at '/' gives "a" and "b", and an empty text gives no
// parts.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(separator, start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) parts.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return parts;
}

// Lets every deferred drawing and posted message run, as the event loop would before a paint.
void Settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The tab whose page has that dialog; -1 when none has.
int TabOfDialog(PropertySheet& sheet, DialogId dialog) {
  for (std::size_t i = 0; i < sheet.page_count(); ++i) {
    PropertyPageInfo info;
    // A page whose info cannot be read is passed over rather than ending the search.
    if (SUCCEEDED(sheet.page(i)->GetPageInfo(&info)) && info.dialog_id == dialog) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// What a user does on the tree page: expanding each item of path in turn, then choosing the last.
bool SelectTreePath(SheetWidget& sheet_widget, PropertySheet& sheet, const std::string& path,
                    std::string* error) {
  const int tab = TabOfDialog(sheet, IDD_PROPPAGE_TREE_CONTEXT);
  if (tab < 0 || !sheet_widget.ShowTab(tab)) {
    *error = "the sheet has no tree page";
    return false;
  }
  auto* tree = dynamic_cast<TreeView*>(sheet.page(static_cast<std::size_t>(tab))
                                           ->FindControl(IDC_TREE_CONTEXT));
  if (!tree) {
    *error = "the tree page has no tree";
    return false;
  }
  TreeItem at = kRootItem;
  for (const std::string& text : Split(path, '/')) {
    // For "a/b/c" this expands a and b before reading their children, while c is only selected.
    // The root stands for the top level and is not expanded.
    if (at != kRootItem && !tree->IsExpanded(at)) tree->Expand(at);
    TreeItem found = kRootItem;
    for (TreeItem child : tree->Children(at)) {
      if (tree->Text(child) == text) found = child;
    }
    if (found == kRootItem) {
      *error = "the tree shows no '" + text + "' there";
      return false;
    }
    at = found;
  }
  tree->Select(at);
  return true;
}

// What a user does on the filters page: checking the box and choosing the named layouts.
bool SelectFilters(SheetWidget& sheet_widget, PropertySheet& sheet, const std::string& names,
                   std::string* error) {
  const int tab = TabOfDialog(sheet, IDD_PROPPAGE_FILTERS);
  if (tab < 0 || !sheet_widget.ShowTab(tab)) {
    *error = "the sheet has no filters page";
    return false;
  }
  IPropertyPage* page = sheet.page(static_cast<std::size_t>(tab));
  auto* box = dynamic_cast<CheckBox*>(page->FindControl(IDC_FILTER_ENABLE));
  auto* list = dynamic_cast<ListBox*>(page->FindControl(IDC_FILTER_LAYOUTS));
  if (!box || !list) {
    *error = "the filters page lacks its controls";
    return false;
  }
  // Clicked only when clear, so a box the stored state already checked stays checked.
  if (!box->checked()) box->Click();
  std::vector<std::int32_t> chosen;
  // Every name is looked up before the list is touched, so an unknown one leaves the selection as
  // it was, though the box is already checked by then.
  for (const std::string& name : Split(names, ',')) {
    const std::int32_t index = list->FindStringExact(name);
    if (index < 0) {
      *error = "the filters list holds no layout '" + name + "'";
      return false;
    }
    chosen.push_back(index);
  }
  if (!list->UserSetSelection(chosen)) {
    *error = "the filters list took no selection";
    return false;
  }
  return true;
}

// Renderers redraw through queued calls, so these are run first or the picture could show the
// state before the last change. The format is PNG whatever the path's extension.
bool Screenshot(QWidget& window, const std::string& path, std::string* error) {
  Settle();
  if (!window.grab().save(QString::fromStdString(path), "PNG")) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

int RunSheet(const DesignerOptions& options, DesignerSession& session) {
  std::string error;
  if (!session.Load(options.file, options.create, &error) || !session.OpenSheet(&error)) {
    Complain(error);
    return kExitFailed;
  }
  PropertySheet& sheet = session.sheet();
  SheetWidget window(sheet);
  window.setWindowTitle(QStringLiteral("RiViz Control Properties"));
  // Never reset, so one failed save or reported error makes the exit code 1 even if a later apply
  // succeeds.
  bool failed = false;
  window.on_applied = [&] {
    if (session.Save(&error)) return true;
    Complain(error);
    failed = true;
    return false;
  };
  window.on_closed = [] { QCoreApplication::quit(); };
  if (options.scripted()) {
    // Only a scripted run sends the sheet's errors to stderr and into the exit code here;
    // otherwise the handler is left as it is.
    window.on_error = [&](const QString& text) {
      Complain(text.toStdString());
      failed = true;
    };
  }
  window.show();
  if (options.tab) {
    if (*options.tab >= static_cast<int>(sheet.page_count())) {
      Complain("the sheet has tabs 0 to " + std::to_string(sheet.page_count() - 1));
      return kExitUsage;
    }
    if (!window.ShowTab(*options.tab)) return kExitFailed;
  }
  if ((options.select_tree && !SelectTreePath(window, sheet, *options.select_tree, &error)) ||
      (options.select_filters &&
       !SelectFilters(window, sheet, *options.select_filters, &error))) {
    Complain(error);
    return kExitFailed;
  }
  // Choosing a tree path or filters has moved the sheet to another tab, so the requested one is
  // shown again before the apply and the screenshot.
  if (options.tab) window.ShowTab(*options.tab);
  if (options.apply && !window.Apply()) return kExitFailed;
  if (options.screenshot && !Screenshot(window, *options.screenshot, &error)) {
    Complain(error);
    return kExitFailed;
  }
  if (options.scripted()) return failed ? kExitFailed : kExitOk;
  QApplication::exec();
  return failed ? kExitFailed : kExitOk;
}

int RunBrowser(const DesignerOptions& options, DesignerSession& session) {
  std::string error;
  if (!session.LoadEmpty(&error)) {
    Complain(error);
    return kExitFailed;
  }
  if (!options.full_name.empty()) {
    // FullName is set before the window is made, so the browser opens on the state it leads to.
    const Variant args[] = {Variant(options.full_name)};
    LateCallFailure failure;
    Variant ignored;
    if (FAILED(LateCall(session.control(), "FullName", DISPATCH_PROPERTYPUT, args, &ignored,
                        &failure))) {
      Complain("cannot go to " + options.full_name + ": " + failure.description);
      return kExitFailed;
    }
  }
  BrowserWindow window(session.control());
  window.setWindowTitle(QStringLiteral("RiViz Browser"));
  window.resize(960, 560);
  if (!window.Open(&error)) {
    Complain(error);
    return kExitFailed;
  }
  window.show();
  if (options.search) {
    if (!window.StartSearch("", *options.search, &error)) {
      Complain(error);
      return kExitFailed;
    }
    // The results come back as a posted message; the pump delivers it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Leaves when the search ends or after 60 seconds; searching() is asked again below to tell
    // the two apart.
    while (window.searching() && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    if (window.searching()) {
      Complain("the search did not complete in time");
      return kExitFailed;
    }
    for (const std::string& name : window.found()) std::printf("%s\n", name.c_str());
  }
  if (options.screenshot && !Screenshot(window, *options.screenshot, &error)) {
    Complain(error);
    return kExitFailed;
  }
  // Found names may still sit in the stdout buffer, so a failed flush, as on a full disk, turns
  // the run into a failure.
  if (options.scripted()) return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
  QApplication::exec();
  return kExitOk;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    // Help is answered before the options are parsed or Qt starts, so it works beside bad options
    // and without a display.
    if (arg == "--help") {
      std::fputs(kDesignerUsage, stdout);
      return kExitOk;
    }
  }
  std::string error;
  const std::optional<DesignerOptions> options = ParseDesignerOptions(args, &error);
  if (!options) {
    Complain(error);
    std::fputs(kDesignerUsage, stderr);
    return kExitUsage;
  }
  QApplication app(argc, argv);
  WaitCursor::SetWaitCursorShown([](bool shown) {
    if (shown) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  });
  const MessagePump pump;
  int status = kExitOk;
  {
    // The inner scope ends the session, and with it the sheet and the control, while the pump, the
    // wait-cursor hook and the application still exist.
    DesignerSession session;
    if (!session.Start(&error)) {
      Complain(error);
      status = kExitFailed;
    } else {
      status = options->browse ? RunBrowser(*options, session) : RunSheet(*options, session);
    }
  }
  // The hook calls into QApplication, so it is taken out before app goes.
  WaitCursor::SetWaitCursorShown(nullptr);
  return status;
}

}  // namespace
}  // namespace riviz::designer

int main(int argc, char** argv) { return riviz::designer::Run(argc, argv); }
