// BrowserWindow: a read-only browser on the control's models: the tree page's trees and containers with their layout pictures, the entries of the chosen container, the fields of the chosen entry, and an asynchronous search.
//
// The left pane is the tree and context page's own tree view (the page of
// the control's FullName, as IPerPropertyBrowsing names it), drawn by a
// TreeRenderer; choosing an item applies the page, which moves the control's
// FullName there, and the middle pane lists the control's Entries. The search
// runs the control's Search asynchronously below the current place (layout
// and name pattern); its SearchCompleted arrives through the message pump,
// and Stop calls StopSearch.
// Ownership: borrows the session (the control), which must outlive the
// window; it holds its own sheet of the one page. Threading: the GUI thread.
#pragma once

#include <QIcon>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "automation/dispatch.h"
#include "automation/object.h"
#include "platform/property_sheet.h"
#include "tools/riviz-designer/renderers.h"
#include "tools/riviz-designer/search_events.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace riviz::designer {

class BrowserWindow final : public QWidget {
 public:
  explicit BrowserWindow(IDispatch* control, QWidget* parent = nullptr);
  ~BrowserWindow() override;

  // Opens the tree page on the control (at its FullName). False, with *error, when it cannot.
  bool Open(std::string* error);
  bool searching() const { return searching_; }
  // The full names the last search found.
  const std::vector<std::string>& found() const { return found_; }
  // Starts a search as the Search button does; false, with *error, when the control refused.
  bool StartSearch(const std::string& layouts, const std::string& pattern, std::string* error);

 private:
  void PlaceChanged();
  void ShowEntries();
  void ShowFields(int row);
  void ShowSearchResults(std::vector<std::string> names);
  void Connect();
  void Disconnect();
  QIcon PictureOf(const std::string& layout);

  Ref<IDispatch> control_;
  std::unique_ptr<PropertySheet> sheet_ = std::make_unique<PropertySheet>();
  std::unique_ptr<TreeRenderer> tree_;
  std::unordered_map<std::string, QIcon> picture_of_layout_;
  std::vector<Ref<IDispatch>> entries_;
  std::vector<std::string> found_;
  Ref<SearchEvents> events_;
  IID events_iid_{};
  std::uint32_t cookie_ = 0;
  bool searching_ = false;
  bool applying_ = false;

  QWidget* tree_holder_;
  QLabel* place_;
  QTreeWidget* entry_list_;
  QTreeWidget* field_list_;
  QLineEdit* layout_edit_;
  QLineEdit* pattern_edit_;
  QPushButton* search_;
  QPushButton* stop_;
  QProgressBar* progress_;
  QTreeWidget* results_;
};

}  // namespace riviz::designer
